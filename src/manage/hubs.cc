/*
 * Lists, creates, switches on and off, re-passwords and deletes hubs, with one tool run per
 * request. HubList output is grouped into records that start from defaults. The changes go through
 * change, and the two that set a password add a warning to the answer when it is easy to guess.
 * Commands on an existing hub's state go through hub_script, while HubList, HubCreate and
 * HubDelete are sent as they are, the last two with the hub's name as an argument.
 */
#include "manage/hubs.h"

#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/tool_run.h"

namespace {

void map_hub_field(Json& hub, const std::string& key, const std::string& value) {
  if (key == "Status")
    hub["status"] = value;
  else if (key == "Num Users" || key == "Users" || key == "Number of Users")
    hub["users"] = tool_number(value).value_or(0);
  else if (key == "Num Sessions" || key == "Sessions" || key == "Number of Sessions")
    hub["sessions"] = tool_number(value).value_or(0);
}

}  // namespace

Json parse_hub_list(std::string_view output) {
  // Built once and shared by later calls, so it has to stay constant. It also fixes the member
  // order: status, users, sessions after the name, whatever order the rows come in.
  static const Json kDefaults = {{"status", "Offline"}, {"users", 0}, {"sessions", 0}};
  return group_records(output, "Virtual Hub Name", "name", kDefaults, map_hub_field);
}

Json get_hubs(const Request&) {
  CommandResult result = run_or_fail("HubList", {});
  return {{"success", true}, {"hubs", parse_hub_list(result.stdout_text)}};
}

const BodyType NEW_HUB{
    "NewHub",
    {{"name", "Имя хаба", FieldType::kText, Presence::kRequired, nullptr, &kHubName},
     {"password", "Пароль хаба", FieldType::kText, Presence::kDefault, "", &kNewHubPassword}}};

Json create_hub(const Request& request) {
  const std::string name = request.body.at("name").get<std::string>();
  const std::string password = request.body.at("password").get<std::string>();
  // Both values are joined into the command line unquoted, so these checks must stay ahead of the
  // run.
  check_script_value(name, kHubName);
  check_script_value(password, kNewHubPassword);
  // Without a password on its line the tool prompts for one twice (entry and
  // confirmation) and then waits at end of input until the time limit, so a
  // hub without a password gets "/PASSWORD:" with nothing after it. The
  // empty line that follows is passed over by the tool.
  return with_warning(change("HubCreate " + name + " /PASSWORD:" + password + "\n",
                             "Хаб " + name + " создан", {Target::kHub, name}),
                      weak_password_warning(password, "Пароль хаба"));
}

Json set_hub_online(const Request& request) {
  const std::string& hub = request.param("hub_name");
  return change(hub_script(hub, "Online"), "Хаб " + hub + " включён", {Target::kHub, hub});
}

Json set_hub_offline(const Request& request) {
  const std::string& hub = request.param("hub_name");
  return change(hub_script(hub, "Offline"), "Хаб " + hub + " выключен", {Target::kHub, hub});
}

const BodyType HUB_PASSWORD{
    "HubPassword",
    {{"password", "Пароль хаба", FieldType::kText, Presence::kRequired, nullptr, &kHubPassword}}};

Json set_hub_password(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string password = request.body.at("password").get<std::string>();
  check_script_value(password, kHubPassword);
  // The warning is only advice: a short password is still set, and with_warning adds a "warning"
  // member beside the success message. A null warning leaves the answer as it was.
  return with_warning(change(hub_script(hub, "SetHubPassword " + password),
                             "Пароль хаба " + hub + " изменён", {Target::kHub, hub}),
                      weak_password_warning(password, "Пароль хаба"));
}

Json delete_hub(const Request& request) {
  const std::string& hub = request.param("hub_name");
  // The name comes from the path, already held to its kind by the route table, so it isn't checked
  // again.
  return change("HubDelete " + hub, "Хаб " + hub + " удалён", {Target::kHub, hub});
}
