#include "bridge/command_runner.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/places.h"
#include "bridge/process.h"
#include "core/api_error.h"
#include "core/log.h"
#include "core/metrics.h"
#include "core/redact.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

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

CommandResult vpncmd(std::string_view cmd, std::string_view password, std::chrono::seconds timeout,
                     const std::string& working_dir) {
  // Callers rely on getting a result; even running out of memory must not
  // escape as an exception.
  try {
    // Whatever a caller passes, nothing it holds may become an option.
    if (!is_safe_tool_argument(password)) {
      log_error("vpncmd: not started: the password cannot stand on its argument list");
      return CommandResult{-1, "", "Invalid argument"};
    }
    const std::string input = std::string(cmd) + "\n";
    const std::string tool = find_vpncmd();
    const std::vector<std::string> argv = {tool, SOFTETHER_HOST + ":" + SOFTETHER_PORT, "/SERVER",
                                           "/PASSWORD:" + std::string(password)};
    ProcessOptions options;
    options.input = input;
    options.timeout = timeout;
    options.working_dir = working_dir;
    // A bare name is searched through PATH; a path is started as it stands.
    options.search_path = true;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult run = run_process(argv, options);
    record_tool_run(
        run.finished && run.exit_code == 0,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!run.finished) {
      // The tool, never its arguments or script: they hold the password and
      // the request's values.
      log_error(run.timed_out ? "vpncmd: " + tool + " did not end within " +
                                    std::to_string(timeout.count()) + " s and was killed"
                              : "vpncmd: " + tool + " could not be run: " + run.error);
      return CommandResult{-1, "", run.error};
    }
    // The tool echoes each script line, the passwords in it too: they never
    // leave the runner.
    return CommandResult{run.exit_code,
                         redact_secrets(normalize_line_ends(decode_utf8_lossy(run.out))),
                         redact_secrets(normalize_line_ends(decode_utf8_lossy(run.err)))};
  } catch (const std::exception& e) {
    log_error(std::string("vpncmd: failed: ") + e.what());
    return CommandResult{-1, "", e.what()};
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
