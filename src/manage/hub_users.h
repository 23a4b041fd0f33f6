#pragma once

#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// The VPN session entries of a "SessionList" output, in printed order: each
// {session_name, then username, source_host, location, transfer_bytes in the
// order their lines first appear}, every value the printed text. Lines holding
// "Item" are dropped; lines holding "---" are read. Pure, never fails.
Json parse_session_list(std::string_view output);

// The hub user entries of a "UserList" output, in printed order: each
// {username, then realname ("-" read as "") and num_logins in the order their
// lines first appear}, every value text. Same line filter as the session list.
// Pure, never fails.
Json parse_user_list(std::string_view output);

// GET /api/softether/hubs/{hub_name}/sessions/detail:
// {success: true, sessions, total_count}. A failed run fails the request
// (tool_failure: a missing hub is 404).
Json get_hub_sessions_detail(const Request& request);
// GET /api/softether/hubs/{hub_name}/users: {success: true, users}. A failed
// run fails the request as the session list does.
Json get_hub_users(const Request& request);

// The changes below answer {success: true, message} when every run's output
// holds the success marker, whatever the exit code; the first run without it
// ends the request with tool_failure naming the user, and no later run is made.
// Every request value that enters a script passes check_script_value as its
// kind (kUserName, kUserPassword; 400) before the first run; the route table
// has held the path's hub and user to theirs.

// POST /api/softether/hubs/{hub_name}/users, body NEW_USER {username,
// password} and optionally realname, note, group and expires (as update_user
// takes them; checked before any run). Runs: create the user with its names and group, then set its
// password, then its expiry when given; a failed later run leaves the user in
// place.
extern const BodyType NEW_USER;
Json create_user(const Request& request);
// PUT /api/softether/hubs/{hub_name}/users/{username}/password, body
// USER_PASSWORD {password}.
extern const BodyType USER_PASSWORD;
Json set_user_password(const Request& request);
// DELETE /api/softether/hubs/{hub_name}/users/{username}.
Json delete_user(const Request& request);
