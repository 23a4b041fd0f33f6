/*
 * Turns environment variables into the process-wide settings of the HTTP front and decides whether
 * a Host value names this service. read_host_settings() writes the globals without a lock, so it
 * must finish before other threads read them. is_allowed_host() strips the port, then compares the
 * name with ALLOWED_HOSTS or, while that is unset, with the built-in local names.
 */
#include "host/host_settings.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "core/socket_api.h"

std::vector<std::string> CORS_ORIGINS;
std::optional<std::vector<std::string>> ALLOWED_HOSTS;
std::size_t MAX_CONNECTIONS = 512;
std::size_t MAX_CONNECTIONS_PER_ADDRESS = 32;

namespace {

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Runs one step past the end so that the last item is closed like the others. For "a, b" the
  // comma yields "a", the space right after it yields nothing because i equals start, and the end
  // yields "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool separator =
        i == text.size() || text[i] == ',' || std::isspace(static_cast<unsigned char>(text[i]));
    if (!separator) continue;
    if (i > start) items.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return items;
}

bool same_text(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

bool is_ip_literal(std::string_view name) {
  std::string text(name);
  // Sized for an IPv6 address, so it also holds the four bytes of an IPv4 one.
  std::array<unsigned char, sizeof(in6_addr)> address;
  // An IPv6 address counts only inside brackets, which are cut off because inet_pton does not take
  // them.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    return inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), address.data()) == 1;
  return inet_pton(AF_INET, text.c_str(), address.data()) == 1;
}

const std::string& machine_host_name() {
  // Looked up once, on the first call; initialization of a function-local static is thread-safe. A
  // failed lookup leaves the name empty for the life of the process.
  static const std::string name = [] {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::string();
    return std::string(buffer.data());
  }();
  return name;
}

// The name part of a Host value: everything before a ":port" (an IPv6
// literal keeps its brackets); nullopt when the port is not a number.
std::optional<std::string_view> host_name(std::string_view host) {
  std::size_t colon = host.rfind(':');
  std::size_t bracket = host.rfind(']');
  // A last colon before the bracket belongs to the address: "[::1]" is returned whole, while
  // "[::1]:8080" goes on to the port check and gives "[::1]".
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
    return host;
  std::string_view port = host.substr(colon + 1);
  if (port.empty() ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return host.substr(0, colon);
}

// Sets `value` from the variable `name` when it holds a positive integer;
// else keeps it, naming the refusal in `problems` for a value that is there.
void read_count(const char* name, std::size_t& value, std::vector<std::string>& problems) {
  const char* text = std::getenv(name);
  if (!text || !*text) return;
  const std::string_view digits(text);
  std::size_t read = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), read);
  // from_chars stops at the first character it cannot use, so "512x" is caught by the end check; a
  // value too large for size_t sets error. Parsing into `read` leaves `value` untouched on
  // refusal.
  if (error != std::errc() || end != digits.data() + digits.size() || read == 0)
    problems.push_back(std::string(name) + ": not a positive number, keeping " +
                       std::to_string(value));
  else
    value = read;
}

}  // namespace

std::vector<std::string> read_host_settings() {
  std::vector<std::string> problems;
  if (const char* origins = std::getenv("CORS_ORIGINS")) {
    CORS_ORIGINS.clear();
    for (std::string& origin : split_list(origins)) {
      // An opaque origin (sandboxed frames, files, redirects) is shared by
      // every such page, so it can never name one trusted page.
      if (origin == "null")
        problems.push_back("CORS_ORIGINS: \"null\" is never admitted");
      else
        CORS_ORIGINS.push_back(std::move(origin));
    }
  }
  if (const char* hosts = std::getenv("ALLOWED_HOSTS")) {
    std::vector<std::string> names = split_list(hosts);
    // A list of separators alone counts as unset; storing it empty would refuse every Host.
    if (!names.empty()) ALLOWED_HOSTS = std::move(names);
  }
  read_count("MAX_CONNECTIONS", MAX_CONNECTIONS, problems);
  read_count("MAX_CONNECTIONS_PER_ADDRESS", MAX_CONNECTIONS_PER_ADDRESS, problems);
  return problems;
}

bool is_allowed_host(std::string_view host) {
  std::optional<std::string_view> name = host_name(host);
  if (!name || name->empty()) return false;
  // A configured list replaces the built-in names, so "localhost" must then be listed too, and an
  // IPv6 entry needs its brackets to match.
  if (ALLOWED_HOSTS)
    return std::any_of(ALLOWED_HOSTS->begin(), ALLOWED_HOSTS->end(),
                       [&](const std::string& allowed) { return same_text(allowed, *name); });
  return is_ip_literal(*name) || same_text(*name, "localhost") ||
         (!machine_host_name().empty() && same_text(*name, machine_host_name()));
}
