#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// Readers of the cascade outputs. Pure, thread-safe, never fail.

// Sets raw_status, status, status_text and status_color of `entry` (a JSON
// object) from the printed status `raw`: "online", "offline" (offline and
// stopped), "error" or "connecting", tested in that order on the lower-case
// form; a status that matches nothing is an "error" shown as printed.
void set_cascade_status(Json& entry, const std::string& raw);

// The connection entries of a "CascadeList" output, in printed order: an array
// of objects that begin with name and hold raw_status, status, status_text,
// status_color, destination_server and destination_hub as printed. Lines that
// hold "Item" or "---" anywhere are dropped.
Json parse_cascade_list(std::string_view output);

// Adds to `entry` what a "CascadeGet" output says of the destination:
// destination_hub (replacing the listed one in its place), destination_host
// and username. Lines that mention "Authentication Type" never set username.
void enrich_cascade_entry(Json& entry, std::string_view output);

// The settings of a "CascadeGet" output as a JSON object from the first cell
// of each table line to its second, or for a line of the security policy
// table (name, description, setting) to its third; a key printed again takes
// the later value and keeps its first position. The policy table's heading is
// left out. Linear in the size of the output.
Json parse_cascade_detail(std::string_view output);

// The descriptions of the security policy table of a "CascadeGet" output: a
// JSON object from each policy's name to its description.
Json parse_policy_labels(std::string_view output);

// The rows of a "CascadeStatusGet" output (the live status of a connection
// that is online) as a JSON object from key to value, in printed order.
Json parse_cascade_status(std::string_view output);

// GET /api/softether/cascade/{hub_name}: {success: true, connections, hub}.
// One list run, then one "CascadeGet" run per listed entry, one after another;
// an entry whose run fails stays as listed. A failed list run fails the
// request (tool_failure; a missing hub is 404).
Json get_cascade_connections(const Request& request);

// GET /api/softether/cascade/{hub_name}/{conn_name}: {success: true, details,
// policy_labels, live}: the settings, the policies' descriptions and, when the
// connection is online, its live status from "CascadeStatusGet" (null
// otherwise). A failed "CascadeGet" run fails the request (tool_failure).
Json get_cascade_connection_detail(const Request& request);

// The changes below answer {success: true, message}. A run in which a command
// (the hub selection included) did not print the success marker ends the
// request with tool_failure naming the connection, and runs nothing more.
// Every request value that enters a script passes check_script_value as its
// kind (400, nothing run) first; the port, held to its range by the body's
// declaration, is written in decimal.

// The body of create_cascade_connection and update_cascade_connection (whose
// path names the hub and the connection, so its "hub" and "name" go unused).
extern const BodyType CASCADE_CONNECTION;

// POST /api/softether/cascade, body CascadeConnection. Creates the connection,
// then sets its password in a second run; when that
// run fails the connection stays, without its password.
Json create_cascade_connection(const Request& request);
// PUT /api/softether/cascade/{hub_name}/{conn_name}, body CascadeConnection:
// server, destination hub, user name and password in one run; the body's name
// and hub are not used.
Json update_cascade_connection(const Request& request);
// POST /api/softether/cascade/{hub_name}/{conn_name}/start.
Json start_cascade_connection(const Request& request);
// POST /api/softether/cascade/{hub_name}/{conn_name}/stop.
Json stop_cascade_connection(const Request& request);
// DELETE /api/softether/cascade/{hub_name}/{conn_name}.
Json delete_cascade_connection(const Request& request);
