/*
 * Lists a hub's sessions and users and creates, changes and deletes users. The lists go from the
 * printed table through list_table_pairs to group_records, which opens a record at the name row
 * and hands the other rows to a mapping function. The changes put checked values into one-line
 * commands; creating a user takes up to three runs in a fixed order, while the password change and
 * the deletion take one.
 */
#include "manage/hub_users.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "core/text.h"
#include "manage/change_run.h"
#include "manage/field_checks.h"

namespace {

// Called for the rows that follow a session's name row. Keys without a branch are dropped, and a
// field whose row isn't printed stays absent, because parse_session_list starts from an empty
// object instead of defaults.
void map_session_field(Json& session, const std::string& key, const std::string& value) {
  if (key == "User Name")
    session["username"] = value;
  else if (key == "Source Host Name")
    session["source_host"] = value;
  else if (key == "Location")
    session["location"] = value;
  else if (key == "Transfer Bytes")
    session["transfer_bytes"] = value;
}

void map_user_field(Json& user, const std::string& key, const std::string& value) {
  // The tool's "-" stands for an empty full name and becomes "", the value a client would send for
  // none.
  if (key == "Full Name")
    user["realname"] = value == "-" ? "" : value;
  else if (key == "Num Logins")
    user["num_logins"] = value;
}

}  // namespace

Json parse_session_list(std::string_view output) {
  // DashLines::keep matters for names: a session or user called "a---b" has its row read instead
  // of being taken for a table rule.
  return group_records(list_table_pairs(output, DashLines::keep), "Session Name", "session_name",
                       Json::object(), map_session_field);
}

Json parse_user_list(std::string_view output) {
  return group_records(list_table_pairs(output, DashLines::keep), "User Name", "username",
                       Json::object(), map_user_field);
}

Json get_hub_sessions_detail(const Request& request) {
  const std::string& hub = request.param("hub_name");
  CommandResult result = read_or_fail(hub_script(hub, "SessionList"), {Target::kHub, hub});
  Json sessions = parse_session_list(result.stdout_text);
  // Counted before the move below, since the braces are evaluated left to right and size() would
  // then see a moved-from value.
  std::size_t count = sessions.size();
  return {{"success", true}, {"sessions", std::move(sessions)}, {"total_count", count}};
}

Json get_hub_users(const Request& request) {
  const std::string& hub = request.param("hub_name");
  CommandResult result = read_or_fail(hub_script(hub, "UserList"), {Target::kHub, hub});
  return {{"success", true}, {"users", parse_user_list(result.stdout_text)}};
}

// expires has no default, so create_user can tell an absent field from null; both end up without
// an expiry command.
const BodyType NEW_USER{
    "NewUser",
    {{"username", "Имя пользователя", FieldType::kText, Presence::kRequired, nullptr, &kUserName},
     {"password", "Пароль пользователя", FieldType::kText, Presence::kRequired, nullptr,
      &kUserPassword},
     {"realname", "Полное имя", FieldType::kText, Presence::kDefault, "", &kFullName},
     {"note", "Описание", FieldType::kText, Presence::kDefault, "", &kDescription},
     {"group", "Группа", FieldType::kText, Presence::kDefault, "", &kUserGroup},
     {"expires", "Срок действия", FieldType::kTextOrNull, Presence::kOptional}}};

Json create_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const BodyJson& body = request.body;
  const std::string username = body.at("username").get<std::string>();
  const std::string password = body.at("password").get<std::string>();
  const std::string realname = body.at("realname").get<std::string>();
  const std::string note = body.at("note").get<std::string>();
  const std::string group = body.at("group").get<std::string>();
  check_script_value(username, kUserName);
  check_script_value(password, kUserPassword);
  check_script_value(realname, kFullName);
  check_script_value(note, kDescription);
  check_script_value(group, kUserGroup);
  // The expiry is worked out before the first run although it is used last: a text that is no time
  // is refused with 400 while no user exists yet.
  std::optional<std::string> expires;
  if (body.contains("expires")) expires = tool_expiry(body.at("expires"), "Срок действия");
  const Subject user{Target::kUser, hub, username, group};
  run_change(
      hub_script(hub, "UserCreate " + username +
                          " /GROUP:" + (group.empty() ? std::string("none") : group) +
                          " /REALNAME:" + script_text(realname) + " /NOTE:" + script_text(note)),
      user);
  // The user must exist before a password or expiry can be set on it, so these runs follow
  // UserCreate. run_change ends the request on failure, which leaves the later commands unsent.
  run_change(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password), user);
  // tool_expiry gives none for null and "", and no command is sent then. A time such as
  // 2026-12-31T23:59:59Z becomes quoted local time and gets its own run.
  if (expires && *expires != "none")
    run_change(hub_script(hub, "UserExpiresSet " + username + " /EXPIRES:" + *expires), user);
  return changed("Пользователь " + username + " создан");
}

const BodyType USER_PASSWORD{"UserPassword",
                             {{"password", "Пароль пользователя", FieldType::kText,
                               Presence::kRequired, nullptr, &kUserPassword}}};

Json set_user_password(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  const std::string password = request.body.at("password").get<std::string>();
  // The password stands unquoted at the end of the command line, so it has to pass its check
  // before the script is built. The username comes from the path, which the route table has
  // already held to its kind.
  check_script_value(password, kUserPassword);
  return change(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password),
                "Пароль пользователя " + username + " изменён", {Target::kUser, hub, username});
}

Json delete_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  return change(hub_script(hub, "UserDelete " + username), "Пользователь " + username + " удалён",
                {Target::kUser, hub, username});
}
