#include "bridge/command_runner.h"

#include <exception>
#include <filesystem>
#include <span>
#include <vector>

#include "bridge/process.h"
#include "core/api_error.h"
#include "core/redact.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// One place where the command tool may be installed.
struct ToolCandidate {
  bool in_base_dir;  // `path` is joined to BASE_DIR; otherwise it is absolute
  std::string_view path;
};

// Where a platform's installations put the tool, in the order tried, and the
// name left to the operating system's program search when none exists.
struct ToolPlaces {
  std::span<const ToolCandidate> candidates;
  std::string_view bare_name;
};

constexpr ToolCandidate kLinuxCandidates[] = {
    {true, "vpncmd"},
    {false, "/usr/local/vpnserver/vpncmd"},
    {false, "/usr/libexec/softether/vpncmd/vpncmd"},
    {false, "/usr/bin/vpncmd"},
};
constexpr ToolPlaces kLinuxTool{kLinuxCandidates, "vpncmd"};

constexpr ToolCandidate kWindowsCandidates[] = {
    {true, "vpncmd_x64.exe"},
    {true, "vpncmd.exe"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\Tarnwick\vpncmd.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd_x64.exe)"},
    {false, R"(C:\Program Files\SoftEther VPN Server\vpncmd.exe)"},
};
[[maybe_unused]] constexpr ToolPlaces kWindowsTool{kWindowsCandidates, "vpncmd_x64.exe"};

// This build's table; a Windows build takes kWindowsTool.
constexpr const ToolPlaces& kTool = kLinuxTool;

[[noreturn]] void refuse_value() { throw ApiError(400, "Недопустимые символы в значении"); }

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string find_vpncmd() {
  for (const ToolCandidate& candidate : kTool.candidates) {
    const std::filesystem::path path =
        candidate.in_base_dir ? BASE_DIR / candidate.path : std::filesystem::path(candidate.path);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) return path.string();
  }
  return std::string(kTool.bare_name);
}

CommandResult vpncmd(std::string_view cmd, std::string_view password,
                     std::chrono::seconds timeout) {
  // Callers rely on getting a result; even running out of memory must not
  // escape as an exception.
  try {
    // Whatever a caller passes, nothing it holds may become an option.
    if (!is_safe_tool_argument(password)) return CommandResult{-1, "", "Invalid argument"};
    const std::string input = std::string(cmd) + "\n";
    const std::vector<std::string> argv = {find_vpncmd(), SOFTETHER_HOST + ":" + SOFTETHER_PORT,
                                           "/SERVER", "/PASSWORD:" + std::string(password)};
    ProcessOptions options;
    options.input = input;
    options.timeout = timeout;
    // A bare name is searched through PATH; a path is started as it stands.
    options.search_path = true;
    const ProcessResult run = run_process(argv, options);
    if (!run.finished) return CommandResult{-1, "", run.error};
    // The tool echoes each script line, the passwords in it too: they never
    // leave the runner.
    return CommandResult{run.exit_code,
                         redact_secrets(normalize_line_ends(decode_utf8_lossy(run.out))),
                         redact_secrets(normalize_line_ends(decode_utf8_lossy(run.err)))};
  } catch (const std::exception& e) {
    return CommandResult{-1, "", e.what()};
  }
}

void check_command_value(std::string_view value, Quoting quoting) {
  // A lenient decoder could read an overlong form such as C0 8A as a line
  // feed, so only well-formed text can be judged at all.
  if (!is_valid_utf8(value)) refuse_value();
  for (char32_t c : code_points(value)) {
    if (is_control(c) || c == U'"' || (quoting == Quoting::kBare && c == U' ')) refuse_value();
  }
}

bool is_safe_tool_argument(std::string_view value) {
  if (value.size() > kMaxToolArgumentBytes || !is_valid_utf8(value)) return false;
  for (char32_t c : code_points(value)) {
    if (is_control(c) || c == U'"') return false;
  }
  return true;
}
