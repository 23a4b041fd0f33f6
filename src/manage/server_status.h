#pragma once

#include <string_view>

#include "host/request.h"

// The four counters of a "ServerStatusGet" output, each 0 until printed:
// {virtual_hubs, sessions, users, active_sockets}. Pure, never fails.
Json parse_server_status(std::string_view output);

// GET /api/softether/status-info: {success, server_name, running, stats}.
Json get_server_status_info(const Request& request);
