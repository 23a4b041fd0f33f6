#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/request.h"

// The four counters of a "ServerStatusGet" output, in this order and each 0
// until printed: {virtual_hubs, sessions, users, active_sockets}. A counter
// printed twice takes the later value; a value that is no counter (tool_number)
// counts 0. Pure, never fails.
Json parse_server_status(std::string_view output);

// The value of the first "Server Name" row of a "ServerInfoGet" output
// (possibly the empty text); else that of the first "Host Name" row (the 5.x
// tool prints no server name); nullopt when neither is printed. Pure, never
// fails.
std::optional<std::string> find_server_name(std::string_view output);

// The overview's facts from a "ServerInfoGet" and a "ServerStatusGet" output:
// {product, version, build, host_name, os, server_type, started_at,
// current_time, uptime_seconds (null when either time is missing), traffic:
// {in_bytes, out_bytes}} (unicast and broadcast together). Pure.
Json parse_server_facts(std::string_view info, std::string_view status);

// GET /api/softether/status-info: {success, server_name, running, stats,
// server, panel: {version}}. Never fails: a server that does not answer gives
// success and running false with three zero counters and server null. Runs
// the tool at most twice.
Json get_server_status_info(const Request& request);
