#pragma once

#include <string_view>

#include "core/json.h"
#include "core/request.h"

// What kind of session a hub holds, from its name and the client product it
// reported: "securenat", "bridge" (local bridge), "cascade" (either end of a
// cascade connection), "l3switch" or "user". Pure.
std::string_view session_kind(std::string_view session_name, std::string_view client_product);

// The session record of a SessionGet output: {session_name, kind, username,
// client_ip, client_host, client_product, client_version, client_os,
// protocol, encryption, compression, connected_since, established_since (ISO
// times or null), tcp_connections, outgoing_bytes, incoming_bytes (numbers or
// null), udp_acceleration, bridge_mode}; a field the tool did not print is the
// empty text (or null for numbers and times). Pure but for the time zone.
Json session_record(std::string_view session_name, std::string_view session_get_text);

// GET /api/softether/hubs/{hub_name}/sessions/{session_name}: {success,
// session}. 404 when the session or hub does not exist.
Json get_session_detail(const Request& request);

// DELETE /api/softether/hubs/{hub_name}/sessions/{session_name}:
// SessionDisconnect. 404 when the session is gone.
Json disconnect_session(const Request& request);

// The VPN session entries of a "SessionList" output, in printed order: each
// {session_name, then username, source_host, location, transfer_bytes in the
// order their lines first appear, an empty value left out}, every value the
// printed text but transfer_bytes, the counter as a number (tool_number; null
// when it does not read as one), read by bridge/tool_table.h. Pure, never
// fails.
Json parse_session_list(std::string_view output);

// GET /api/softether/hubs/{hub_name}/sessions/detail:
// {success: true, sessions, total_count}. A failed run fails the request
// (tool_failure: a missing hub is 404).
Json get_hub_sessions_detail(const Request& request);
