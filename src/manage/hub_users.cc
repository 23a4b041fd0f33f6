#include "manage/hub_users.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/body_fields.h"
#include "manage/change_run.h"
#include "manage/field_checks.h"

namespace {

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
  if (key == "Full Name")
    user["realname"] = value == "-" ? "" : value;
  else if (key == "Num Logins")
    user["num_logins"] = value;
}

}  // namespace

Json parse_session_list(std::string_view output) {
  return group_records(list_table_pairs(output, DashLines::keep), "Session Name", "session_name",
                       Json::object(), map_session_field);
}

Json parse_user_list(std::string_view output) {
  return group_records(list_table_pairs(output, DashLines::keep), "User Name", "username",
                       Json::object(), map_user_field);
}

Json get_hub_sessions_detail(const Request& request) {
  const std::string& hub = request.param("hub_name");
  check_script_value(hub, kHubName);
  CommandResult result = read_or_fail(hub_script(hub, "SessionList"), {Target::kHub, hub});
  Json sessions = parse_session_list(result.stdout_text);
  std::size_t count = sessions.size();
  return {{"success", true}, {"sessions", std::move(sessions)}, {"total_count", count}};
}

Json get_hub_users(const Request& request) {
  const std::string& hub = request.param("hub_name");
  check_script_value(hub, kHubName);
  CommandResult result = read_or_fail(hub_script(hub, "UserList"), {Target::kHub, hub});
  return {{"success", true}, {"users", parse_user_list(result.stdout_text)}};
}

Json create_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  if (is_missing_field(request.body, "username") || is_missing_field(request.body, "password"))
    throw ApiError(400, "Имя и пароль обязательны");
  std::string username = field_text(request.body, "username");
  std::string password = field_text(request.body, "password");
  check_script_value(hub, kHubName);
  check_script_value(username, kUserName);
  check_script_value(password, kUserPassword);
  std::string realname = text_field(request.body, "realname", kFullName, false).value_or("");
  std::string note = text_field(request.body, "note", kDescription, false).value_or("");
  std::string group = text_field(request.body, "group", kUserGroup, false).value_or("");
  std::optional<std::string> expires = expiry_field(request.body, "expires", "Срок действия");
  const Subject user{Target::kUser, hub, username, group};
  run_change(
      hub_script(hub, "UserCreate " + username +
                          " /GROUP:" + (group.empty() ? std::string("none") : group) +
                          " /REALNAME:" + script_text(realname) + " /NOTE:" + script_text(note)),
      user);
  run_change(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password), user);
  if (expires && *expires != "none")
    run_change(hub_script(hub, "UserExpiresSet " + username + " /EXPIRES:" + *expires), user);
  return changed("Пользователь " + username + " создан");
}

Json set_user_password(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  if (is_missing_field(request.body, "password")) throw ApiError(400, "Пароль обязателен");
  std::string password = field_text(request.body, "password");
  check_script_value(hub, kHubName);
  check_script_value(username, kUserName);
  check_script_value(password, kUserPassword);
  return change(hub_script(hub, "UserPasswordSet " + username + " /PASSWORD:" + password),
                "Пароль пользователя " + username + " изменён", {Target::kUser, hub, username});
}

Json delete_user(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& username = request.param("username");
  check_script_value(hub, kHubName);
  check_script_value(username, kUserName);
  return change(hub_script(hub, "UserDelete " + username), "Пользователь " + username + " удалён",
                {Target::kUser, hub, username});
}
