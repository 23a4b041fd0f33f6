#pragma once

#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// The hub entries of a "HubList" output, in printed order: an array of
// {name, status, users, sessions}, where status defaults to "Offline" and the
// counters to 0 (also for a value that is not all digits). Lines holding
// "Item" or "---" anywhere are dropped. Pure, never fails.
Json parse_hub_list(std::string_view output);

// GET /api/softether/hubs: {success: true, hubs}. A failed run fails the
// request (tool_failure), never an empty list.
Json get_hubs(const Request& request);

// The changes below each run the tool once and answer {success: true, message}
// when its output holds the success marker, whatever the exit code; otherwise
// they fail with tool_failure naming the hub. Every request value that enters
// the script passes check_script_value as its kind (400) first.

// POST /api/softether/hubs, body NEW_HUB {name, password (default "")}.
extern const BodyType NEW_HUB;
Json create_hub(const Request& request);
// POST /api/softether/hubs/{hub_name}/online.
Json set_hub_online(const Request& request);
// POST /api/softether/hubs/{hub_name}/offline.
Json set_hub_offline(const Request& request);
// PUT /api/softether/hubs/{hub_name}/password, body HUB_PASSWORD {password}.
extern const BodyType HUB_PASSWORD;
Json set_hub_password(const Request& request);
// DELETE /api/softether/hubs/{hub_name}.
Json delete_hub(const Request& request);
