#pragma once

#include <string_view>

// The service's own log: one line per event on standard error, where the
// journal picks it up under the unit. A line never holds a password or a
// token; callers pass only what may be read by whoever reads the journal.
// Thread-safe: a line is written whole, never interleaved with another.

enum class LogLevel { kError, kInfo, kDebug };

// Lines less important than this level are dropped. Default kInfo.
extern LogLevel LOG_LEVEL;

// Reads the setting LOG_LEVEL ("error", "info", "debug") from the
// environment; an absent or unknown value leaves kInfo. Returns false for an
// unknown value, so start-up can say so.
bool read_log_level();

// Writes "{level}: {message}" as one line when `level` is at or above
// LOG_LEVEL. Line breaks in `message` are written as spaces, so one event is
// always one line, and secrets are replaced as redact_secrets does. Never
// throws.
void log_line(LogLevel level, std::string_view message);

inline void log_error(std::string_view message) { log_line(LogLevel::kError, message); }
inline void log_info(std::string_view message) { log_line(LogLevel::kInfo, message); }
inline void log_debug(std::string_view message) { log_line(LogLevel::kDebug, message); }
