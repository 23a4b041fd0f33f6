#include "access/setup_code.h"

#include <array>
#include <mutex>

#include "access/password_flows.h"
#include "core/log.h"
#include "core/random.h"

namespace {

// No 0/O or 1/I: the code is read off a log and typed by hand.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kSymbols = 12;  // 60 bits
constexpr std::size_t kGroup = 4;

std::mutex CODE_LOCK;
std::string CODE;  // the symbols alone, upper case; empty when used up

std::string written(const std::string& symbols) {
  std::string text;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % kGroup == 0) text += '-';
    text += symbols[i];
  }
  return text;
}

std::string normalised(std::string_view offered) {
  std::string symbols;
  for (char c : offered) {
    if (c == '-' || c == ' ') continue;
    symbols += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return symbols;
}

}  // namespace

std::string issue_setup_code() {
  std::array<unsigned char, kSymbols> bytes;
  fill_random_bytes(bytes);
  std::string symbols;
  // 256 is a multiple of the alphabet's 32 symbols: no symbol is favoured.
  for (unsigned char byte : bytes) symbols += kAlphabet[byte % kAlphabet.size()];
  std::lock_guard lock(CODE_LOCK);
  CODE = symbols;
  log_info("setup code (needed for the first setup from another machine): " + written(symbols));
  return written(symbols);
}

std::string current_setup_code() {
  std::lock_guard lock(CODE_LOCK);
  return written(CODE);
}

bool setup_code_matches(std::string_view offered) {
  const std::string symbols = normalised(offered);
  std::lock_guard lock(CODE_LOCK);
  return !CODE.empty() && same_password(symbols, CODE);
}

void retire_setup_code() {
  std::lock_guard lock(CODE_LOCK);
  CODE.clear();
}
