#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/request.h"

// The four counters of a "ServerStatusGet" output, in this order and each 0
// until printed: {virtual_hubs, sessions, users, active_sockets}. A counter
// printed twice takes the later value. Pure, never fails.
Json parse_server_status(std::string_view output);

// The second cell of the first line of a "ServerInfoGet" output that holds
// both "|" and "Server Name" (possibly the empty text); nullopt when no line
// does. Pure, never fails.
std::optional<std::string> find_server_name(std::string_view output);

// GET /api/softether/status-info: {success, server_name, running, stats}.
// Never fails: a server that does not answer gives success and running false
// with three zero counters. Runs the tool at most twice.
Json get_server_status_info(const Request& request);
