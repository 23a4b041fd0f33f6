#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/command_result.h"

// The tool's default time limit.
inline constexpr std::chrono::seconds kDefaultToolTimeout{15};

// Path of the command tool to start: the first of the platform's tool places
// (bridge/places.h) that is an existing regular file, else its bare name
// ("vpncmd", found through PATH).
// Searched anew on every call; never fails.
std::string find_vpncmd();

// Runs the command tool once with the script `cmd` (the runner adds one final
// line feed) as "{tool} {SOFTETHER_HOST}:{SOFTETHER_PORT} /SERVER
// /PASSWORD:{password}". With a `working_dir` the tool starts in that
// directory, where the relative file names of the script resolve; such a run
// is always a fresh process of its own. Both outputs come back with their
// secrets redacted (redact_secrets): the script's passwords never leave the
// runner. Never throws: every failure, a time-out included, becomes a
// CommandResult with code -1 and one error line in the log naming the tool's
// path and the reason (never its arguments or script). Thread-safe.
CommandResult vpncmd(std::string_view cmd, std::string_view password,
                     std::chrono::seconds timeout = kDefaultToolTimeout,
                     const std::string& working_dir = {});

// How a value stands in a command script: as a bare word, or in double quotes
// (where a space is part of the value).
enum class Quoting { kBare, kQuoted };

// Refuses (throws ApiError 400) a request value that is to stand in a command
// script when it is not well-formed UTF-8, or holds a control character
// (U+0000-U+001F, U+007F-U+009F, U+2028, U+2029), a double quote, or, when
// `quoting` is kBare, a space. Anything else passes unchanged.
void check_command_value(std::string_view value, Quoting quoting = Quoting::kBare);

// True when check_command_value(value, quoting) passes.
bool is_command_value(std::string_view value, Quoting quoting = Quoting::kBare);

// The most bytes of a value on the tool's argument list.
inline constexpr std::size_t kMaxToolArgumentBytes = 255;

// True when `value` may stand on the tool's own argument list (today only the
// password): well-formed UTF-8, at most kMaxToolArgumentBytes, and no control
// character (TAB included: the tool splits its arguments there, so the rest
// would become options of its own) and no double quote.
bool is_safe_tool_argument(std::string_view value);
