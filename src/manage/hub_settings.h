#pragma once

#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// Hub options (maximum sessions, enumeration for anonymous users) and the
// hub's status with its traffic counters.

// The largest maximum the tool keeps as given; 0 means no limit.
inline constexpr std::uint64_t kMaxHubSessions = 4294967295ULL;

// {max_sessions, enum_allowed} of an OptionsGet output and {status, type,
// secure_nat, sessions, users, groups, mac_tables, ip_tables, num_logins,
// last_login, last_communication, created, traffic {outgoing, incoming}} of a
// StatusGet output, merged. OptionsGet prints no maximum row when there is
// no limit: max_sessions is then 0. Pure but for the time zone.
Json hub_settings_record(std::string_view options_text, std::string_view status_text);

// GET /api/softether/hubs/{hub_name}/settings: {success, settings}.
Json get_hub_settings(const Request& request);

// The body of update_hub_settings: each field it leaves out stays as it is.
extern const BodyType HUB_SETTINGS;

// PUT /api/softether/hubs/{hub_name}/settings, body {max_sessions (0 to
// kMaxHubSessions, 0 for none), enum_allowed}: each given one is set, both in
// one run.
Json update_hub_settings(const Request& request);
