#include "core/log.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/redact.h"

LogLevel LOG_LEVEL = LogLevel::kInfo;

bool read_log_level() {
  const char* value = std::getenv("LOG_LEVEL");
  if (!value) return true;
  const std::string_view name(value);
  if (name == "error") {
    LOG_LEVEL = LogLevel::kError;
  } else if (name == "info" || name.empty()) {
    LOG_LEVEL = LogLevel::kInfo;
  } else if (name == "debug") {
    LOG_LEVEL = LogLevel::kDebug;
  } else {
    LOG_LEVEL = LogLevel::kInfo;
    return false;
  }
  return true;
}

void log_line(LogLevel level, std::string_view message) {
  if (level > LOG_LEVEL) return;
  try {
    static constexpr std::string_view kNames[] = {"error", "info", "debug"};
    std::string line(kNames[static_cast<int>(level)]);
    line += ": ";
    // No secret reaches the journal, whatever a caller passes.
    const std::string clean = redact_secrets(message);
    line.reserve(line.size() + clean.size() + 1);
    for (char c : clean) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    // One write per line: lines of concurrent requests never mix.
    std::string_view rest(line);
    while (!rest.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (written <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  } catch (...) {
    // A log line lost to memory exhaustion must not take the request down.
  }
}
