#include "bridge/command_runner.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/places.h"
#include "bridge/tool_session.h"
#include "core/api_error.h"
#include "core/log.h"
#include "core/metrics.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// How long a finished one-off run is given to end by itself before its
// process group is killed.
constexpr std::chrono::milliseconds kOneOffCloseWait{500};

[[noreturn]] void refuse_value() { throw ApiError(400, "Недопустимые символы в значении"); }

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string find_vpncmd() {
  for (const ToolCandidate& candidate : kToolPlaces.candidates) {
    const std::filesystem::path path =
        candidate.in_base_dir ? BASE_DIR / candidate.path : std::filesystem::path(candidate.path);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) return path.string();
  }
  return std::string(kToolPlaces.bare_name);
}

void account_run(const CommandResult& result, std::chrono::seconds timeout,
                 std::chrono::steady_clock::time_point started) {
  record_tool_run(
      result.code == 0,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  if (result.code != -1) return;
  // The tool, never its arguments or script: they hold the password and the
  // request's values.
  const std::string tool = find_vpncmd();
  log_error(result.failure == RunFailure::kTimedOut
                ? "vpncmd: " + tool + " did not end within " + std::to_string(timeout.count()) +
                      " s and was killed"
                : "vpncmd: " + tool + " could not be run: " + result.stderr_text);
}

CommandResult vpncmd(std::string_view cmd, std::string_view password, std::chrono::seconds timeout,
                     const std::string& working_dir) {
  // Callers rely on getting a result; even running out of memory must not
  // escape as an exception.
  try {
    // Whatever a caller passes, nothing it holds may become an option.
    if (!is_safe_tool_argument(password)) {
      log_error("vpncmd: not started: the password cannot stand on its argument list");
      return CommandResult{-1, "", "Invalid argument", {}, RunFailure::kUnusable};
    }
    // A one-off session: the same framing and code path as a held one.
    const auto deadline = ToolSession::Clock::now() + timeout;
    const auto started = std::chrono::steady_clock::now();
    CommandResult result;
    std::unique_ptr<ToolSession> session =
        ToolSession::open(password, deadline, result, working_dir);
    if (session) {
      result = session->run(cmd, deadline).result;
      session->close(ToolSession::Clock::now() + kOneOffCloseWait);
    }
    account_run(result, timeout, started);
    return result;
  } catch (const std::exception& e) {
    log_error(std::string("vpncmd: failed: ") + e.what());
    return CommandResult{-1, "", e.what(), {}, RunFailure::kUnusable};
  }
}

void check_command_value(std::string_view value, Quoting quoting) {
  if (!is_command_value(value, quoting)) refuse_value();
}

bool is_command_value(std::string_view value, Quoting quoting) {
  // A lenient decoder could read an overlong form such as C0 8A as a line
  // feed, so only well-formed text can be judged at all.
  if (!is_valid_utf8(value)) return false;
  for (char32_t c : code_points(value)) {
    if (is_control(c) || c == U'"' || (quoting == Quoting::kBare && c == U' ')) return false;
  }
  return true;
}

bool is_safe_tool_argument(std::string_view value) {
  if (value.size() > kMaxToolArgumentBytes || !is_valid_utf8(value)) return false;
  for (char32_t c : code_points(value)) {
    if (is_control(c) || c == U'"') return false;
  }
  return true;
}
