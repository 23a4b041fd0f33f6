#pragma once

#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// The groups of a hub (GroupList/Create/Set/Delete/Get/Join/Unjoin).

// The member names of a GroupGet output: the indented lines after "This is a
// list of user names", in order. Pure.
Json parse_group_members(std::string_view group_get_text);

// GET /api/softether/hubs/{hub_name}/groups: {success, groups: [{name,
// realname, note, num_users}]}.
Json get_groups(const Request& request);
// The body of create_group.
extern const BodyType NEW_GROUP;

// POST /api/softether/hubs/{hub_name}/groups, body {name, realname, note}.
Json create_group(const Request& request);
// GET /api/softether/hubs/{hub_name}/groups/{group_name}: {success, group:
// {name, realname, note, members}}. 404 when it does not exist.
Json get_group(const Request& request);
// The body of update_group.
extern const BodyType GROUP_CHANGE;

// PUT /api/softether/hubs/{hub_name}/groups/{group_name}, body {realname,
// note} (both set; an absent one becomes empty).
Json update_group(const Request& request);
// DELETE /api/softether/hubs/{hub_name}/groups/{group_name}.
Json delete_group(const Request& request);
// The body of add_group_member.
extern const BodyType GROUP_MEMBER;

// POST /api/softether/hubs/{hub_name}/groups/{group_name}/members, body
// {username}; a user is in at most one group, so this moves him, and the
// message names the group he left. A user already in the group is left as he
// is, with a message that says so (200, nothing run but UserGet).
Json add_group_member(const Request& request);
// DELETE /api/softether/hubs/{hub_name}/groups/{group_name}/members/{username}:
// 404 when the user is not in that group (or does not exist).
Json remove_group_member(const Request& request);
