#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/request.h"

// One hub user as the user page shows it: the merge of UserList (last login,
// expiry, transfer totals) and UserGet (counters per direction, created and
// updated, group, the Access policy).

// The user record built from a UserList record and a UserGet output (either
// may be empty): {username, realname, note, group (null when none), auth_type,
// expires, last_login, created, updated (ISO times or null), num_logins,
// transfer_bytes, transfer_packets (numbers or null), enabled (false only when
// the user's own Access policy says No), traffic {outgoing, incoming} each
// {unicast_packets, unicast_bytes, broadcast_packets, broadcast_bytes}}.
// Pure but for the time zone.
Json user_record(const Json& list_record, std::string_view user_get_text);

// The UserList records of `output`, as item_records gives them.
Json user_list_records(std::string_view user_list_text);

// The UserGet output of `username` of `hub`; a run that fails (the user or
// the hub missing) ends the request through tool_failure. Values must have
// passed check_command_value.
std::string read_user_get(const std::string& hub, const std::string& username);

// Turns `username` of `hub` off (Access policy No, then every session of that
// user found in SessionList disconnected: the policy alone leaves open
// sessions running) or on, reading the user's policy first. Off and on again
// leave the user's policies as they were: a user without a policy of its own
// is given one to turn it off (the server keeps Access nowhere else), and
// turning it on removes that policy again, which is remembered in
// BASE_DIR/.made_policies.json; a user with a policy of its own has only its
// Access changed. Turning on a user that is on changes nothing. Gives the
// names of the sessions disconnected. Ends the request through tool_failure
// when the user cannot be read or its policy cannot be set. Values must have
// passed check_command_value. Thread-safe.
std::vector<std::string> set_user_access(const std::string& hub, const std::string& username,
                                         bool enabled);

// GET /api/softether/hubs/{hub_name}/users/{username}: {success, user (as
// user_record, with quota), server_time_zone}. 404 when the user or hub does
// not exist.
Json get_user_detail(const Request& request);

// The body of update_user: each field it leaves out stays as it is.
extern const BodyType USER_CHANGE;

// PUT /api/softether/hubs/{hub_name}/users/{username}, body {realname, note,
// group, expires}: realname, note and group are set together (UserSet) when
// any of them is given, absent ones keeping their current values; expires (ISO
// time with zone, or null for none) through UserExpiresSet.
Json update_user(const Request& request);

// POST /api/softether/hubs/{hub_name}/users/{username}/disable and /enable:
// set_user_access; {success, message, disconnected}. Enabling a user whose
// quota is exhausted (quota_exhausted) is refused with 409 before any run.
Json disable_user(const Request& request);
Json enable_user(const Request& request);

// GET /api/softether/hubs/{hub_name}/user-states: every user of the hub as
// user_record (without the per-direction traffic), each with its enabled
// state and quota; {success, users, server_time_zone}.
Json get_user_states(const Request& request);

// The hub user entries of a "UserList" output, in printed order: each
// {username, then realname ("-" read as "") and num_logins in the order their
// lines first appear, an empty value left out}, every value text. Pure,
// never fails.
Json parse_user_list(std::string_view output);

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
