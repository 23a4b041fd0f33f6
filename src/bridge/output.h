#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"

// Primitives for reading what the command tool prints. All pure, thread-safe,
// and total: none fails on any text.

// The success marker the tool prints after a command that succeeded.
inline constexpr std::string_view kSuccessMarker = "The command completed successfully";

// Cuts `text` at every line feed: k line feeds give k + 1 lines (the empty text
// gives one empty line). The views point into `text`.
std::vector<std::string_view> lines(std::string_view text);

// True when `line` contains "|".
bool is_table_line(std::string_view line);

// Cuts `line` at every "|" and trims each piece; empty pieces are kept.
std::vector<std::string> split_cells(std::string_view line);

// True when `text` is non-empty and made only of the digits 0 to 9.
bool all_digits(std::string_view text);

// The number `text` spells when all_digits holds and it fits 64 bits unsigned;
// 0 otherwise (including for a run of digits too long for 64 bits).
std::uint64_t digits_or_zero(std::string_view text);

// The number in a counter the tool prints: digits with optional thousands
// separators and an optional unit word after a space ("5,684", "1,134 bytes",
// "27 packets", "0 Session"). nullopt for anything else (empty, "None", a
// fraction, a number past 64 bits).
std::optional<std::uint64_t> tool_number(std::string_view text);

// True when the run's output contains the success marker.
bool command_completed(const CommandResult& result);

// The run's error text when non-empty, else the last `n` characters of its
// output (all of it when shorter).
std::string failure_detail(const CommandResult& result, std::size_t n);

// The code N of the first "Error occurred. (Error code: N)" line in `output`;
// nullopt when there is none (or N is not a number).
std::optional<int> first_error_code(std::string_view output);

// True when the tool's output says it reached the VPN server ("Connection has
// been established with VPN Server", or a prompt "VPN Server>" or "VPN
// Server/", which only follow a connection): a failure after that is the
// command's, not the connection's.
bool reached_server(std::string_view output);
// The same for a run: also true once any command of it ran, which only a
// session signed in to the server does (its outputs hold no banner or prompt).
bool reached_server(const CommandResult& result);
