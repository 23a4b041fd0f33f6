#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_runner.h"
#include "bridge/script_values.h"
#include "core/json.h"
#include "core/request.h"

// Checks of validated body fields that go beyond their declared kind, before
// any of them enters a command script. Each takes the field's Russian name
// for its message and refuses with ApiError 400 "Поле «{label}»: ..." naming
// the field, the form check_script_value uses. Pure and thread-safe.

// The group a user belongs to, by name; empty for none.
inline constexpr ScriptValue kUserGroup{"Группа", 255, Quoting::kBare, true};

// The dotted IPv4 address `text` ("10.0.0.1") as its 32-bit number; any other
// text is refused naming `label`.
std::uint32_t ipv4_value(std::string_view text, std::string_view label);

// The number of a dotted IPv4 address, or nullopt.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// `address` back as dotted text.
std::string ipv4_text(std::uint32_t address);

// True when `mask` is a contiguous network mask (ones, then zeros).
bool is_network_mask(std::uint32_t mask);

// An ISO 8601 time with a zone (the form iso_to_tool_time takes) as seconds
// since the epoch; nullopt when `text` is not such a time.
std::optional<std::time_t> iso_seconds(std::string_view text);

// An ISO 8601 time with a zone ("2026-12-31T23:59:59+03:00", "...Z",
// seconds optional) as the server's local time in the form UserExpiresSet
// takes ("2026/12/31 23:59:59"), years 2000 to 2099. nullopt when `text` is
// not such a time.
std::optional<std::string> iso_to_tool_time(std::string_view text);

// An expiry as a script writes it: null or "" gives "none" (no expiry), a
// time the quoted iso_to_tool_time; any other text is refused naming `label`.
std::string tool_expiry(const BodyJson& value, std::string_view label);

// The warning for an expiry (a body's "expires") that has passed already, a
// Russian sentence; null for none, a future one, and a text that is no time
// (tool_expiry refuses it).
Json past_expiry_warning(const BodyJson& value);

// Below this many characters a password works but is easy to guess.
inline constexpr std::size_t kWeakPasswordLength = 8;

// The warning for a password that works but is easy to guess, a Russian
// sentence naming `label`; null for a strong one and for none at all (empty).
Json weak_password_warning(std::string_view password, std::string_view label);

// `answer` (a change's {success, message}) with `warning` as its "warning"
// member, unless the warning is null.
Json with_warning(Json answer, Json warning);

// How a free text stands in a script: the tool stores `/X:""` as a literal
// quote and `/X:none` as empty, so the empty text becomes none and any other
// text is put in quotes.
std::string script_text(std::string_view text);

// The hub and the user a route's path names ({hub_name} and {username}),
// which the route table has held to their kinds.
struct HubUserPath {
  std::string hub;
  std::string username;
};
HubUserPath hub_user_path(const Request& request);
