#include "manage/cascades.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/text.h"
#include "manage/tool_run.h"

namespace {

void map_cascade_field(Json& entry, const std::string& key, const std::string& value) {
  if (key == "Status")
    set_cascade_status(entry, value);
  else if (key == "Destination VPN Server")
    entry["destination_server"] = value;
  else if (key == "Virtual Hub")
    entry["destination_hub"] = value;
}

// Every body value that a create or update writes into its script, checked
// before any run.
void check_connection_values(const std::string& host, const std::string& destination_hub,
                             const std::string& username, const std::string& password) {
  check_script_value(host, kCascadeHost);
  check_script_value(destination_hub, kCascadeHub);
  check_script_value(username, kCascadeUserName);
  check_script_value(password, kCascadePassword);
}

// The start, stop and delete changes: the hub and connection from the path and
// one command on the connection.
Json run_on_connection(const Request& request, const char* command, std::string message) {
  const std::string& hub = request.param("hub_name");
  const std::string& name = request.param("conn_name");
  return change(hub_script(hub, std::string(command) + " " + name), std::move(message),
                {Target::kCascade, hub, name});
}

}  // namespace

void set_cascade_status(Json& entry, const std::string& raw) {
  std::string lower = to_lower(raw);
  const char* status = "error";
  std::string text = raw;
  const char* color = "#ef4444";
  if (contains(lower, "online") || contains(lower, "established")) {
    status = "online";
    text = "Онлайн (подключено)";
    color = "#10b981";
  } else if (contains(lower, "offline") && contains(lower, "stopped")) {
    status = "offline";
    text = "Офлайн (остановлено)";
    color = "#6b7280";
  } else if (contains(lower, "error") || contains(lower, "failed")) {
    // An error is shown as printed, like a status that matches nothing.
  } else if (contains(lower, "connecting") || contains(lower, "starting")) {
    status = "connecting";
    text = "Соединение устанавливается…";
    color = "#f59e0b";
  }
  entry["raw_status"] = raw;
  entry["status"] = status;
  entry["status_text"] = std::move(text);
  entry["status_color"] = color;
}

Json parse_cascade_list(std::string_view output) {
  return group_records(output, "Setting Name", "name", Json::object(), map_cascade_field);
}

void enrich_cascade_entry(Json& entry, std::string_view output) {
  for (auto& [key, value] : item_pairs(output)) {
    if (value.empty()) continue;
    if (key == "Destination VPN Server Virtual Hub Name")
      entry["destination_hub"] = std::move(value);
    else if (key == "Destination VPN Server Host Name")
      entry["destination_host"] = std::move(value);
    else if (key == "User Name")
      entry["username"] = std::move(value);
  }
}

Json parse_cascade_detail(std::string_view output) {
  Json details = Json::object();
  // ordered_json finds a key by linear search; an index of our own keeps a long
  // output linear. The object's storage is a vector of pairs, appended to
  // directly.
  auto& members = details.get_ref<Json::object_t&>();
  std::unordered_map<std::string, std::size_t> position;
  const auto set = [&](std::string& key, std::string& value) {
    if (key.empty() || value.empty()) return;
    auto [found, fresh] = position.try_emplace(key, members.size());
    if (fresh)
      members.emplace_back(std::move(key), std::move(value));
    else
      (members.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
  };
  for (ToolTable& table : read_tables(output)) {
    // The settings come with their heading line; a policy line is name,
    // description, setting, and the policy table's heading is left out.
    const bool policies = table.header.size() > 2;
    if (!policies) set(table.header[0], table.header[1]);
    for (std::vector<std::string>& row : table.rows)
      if (row.size() >= 2) set(row[0], policies && row.size() > 2 ? row[2] : row[1]);
  }
  return details;
}

Json parse_policy_labels(std::string_view output) {
  Json labels = Json::object();
  for (ToolTable& table : read_tables(output)) {
    if (table.header.size() < 3) continue;
    for (std::vector<std::string>& row : table.rows)
      if (row.size() >= 3 && !row[0].empty() && !row[1].empty() && !row[2].empty())
        labels[row[0]] = std::move(row[1]);
  }
  return labels;
}

Json parse_cascade_status(std::string_view output) {
  Json status = Json::object();
  for (auto& [key, value] : item_pairs(output))
    if (!value.empty()) status[std::move(key)] = std::move(value);
  return status;
}

Json get_cascade_connections(const Request& request) {
  const std::string& hub = request.param("hub_name");
  Json connections;
  // The list and each entry's settings on one session, one after the other.
  run_together_as_admin([&](const std::function<CommandResult(std::string_view)>& run) {
    const std::string list_script = hub_script(hub, "CascadeList");
    // A list whose run failed is an error, never an empty list.
    const CommandResult listed = judged(run(list_script), list_script, {Target::kHub, hub});
    connections = parse_cascade_list(listed.stdout_text);
    // The entry name comes from the server's own table, one cell of one line,
    // and goes into the script unchanged.
    for (Json& entry : connections) {
      CommandResult settings =
          run(hub_script(hub, "CascadeGet " + entry["name"].get<std::string>()));
      if (settings.code == 0) enrich_cascade_entry(entry, settings.stdout_text);
    }
  });
  return {{"success", true}, {"connections", std::move(connections)}, {"hub", hub}};
}

Json get_cascade_connection_detail(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const std::string& name = request.param("conn_name");
  const Subject connection{Target::kCascade, hub, name};
  CommandResult result = run_or_fail(hub_script(hub, "CascadeGet " + name), connection);
  Json answer{{"success", true},
              {"details", parse_cascade_detail(result.stdout_text)},
              {"policy_labels", parse_policy_labels(result.stdout_text)},
              {"live", nullptr}};
  // Only a connection that is online has a live status; the tool refuses the
  // others (error 61), which is no failure of the detail.
  const std::string status_script = hub_script(hub, "CascadeStatusGet " + name);
  CommandResult status = run_as_admin(status_script);
  if (every_command_succeeded(status_script, status))
    answer["live"] = parse_cascade_status(status.stdout_text);
  return answer;
}

const BodyType CASCADE_CONNECTION{
    "CascadeConnection",
    {{"name", "Имя соединения", FieldType::kText, Presence::kRequired, nullptr, &kCascadeName},
     {"host", "Сервер назначения", FieldType::kText, Presence::kRequired, nullptr, &kCascadeHost},
     {"port", "Порт сервера назначения", FieldType::kInteger, Presence::kDefault, 443, nullptr,
      IntegerRange{kMinPort, kMaxPort}},
     {"username", "Пользователь на сервере назначения", FieldType::kText, Presence::kRequired,
      nullptr, &kCascadeUserName},
     {"password", "Пароль на сервере назначения", FieldType::kText, Presence::kRequired, nullptr,
      &kCascadePassword},
     {"hub", "Имя хаба", FieldType::kText, Presence::kRequired, nullptr, &kHubName},
     {"destination_hub", "Хаб назначения", FieldType::kText, Presence::kRequired, nullptr,
      &kCascadeHub}}};

Json create_cascade_connection(const Request& request) {
  const BodyJson& body = request.body;
  const std::string hub = body.at("hub").get<std::string>();
  const std::string name = body.at("name").get<std::string>();
  const std::string host = body.at("host").get<std::string>();
  const std::string destination_hub(trim(body.at("destination_hub").get<std::string>()));
  const std::string username = body.at("username").get<std::string>();
  const std::string password = body.at("password").get<std::string>();
  check_script_value(hub, kHubName);
  check_script_value(name, kCascadeName);
  check_connection_values(host, destination_hub, username, password);
  const std::string port = std::to_string(body.at("port").get<std::int64_t>());

  const Subject connection{Target::kCascade, hub, name};
  run_or_fail(hub_script(hub, "CascadeCreate " + name + " /SERVER:" + host + ":" + port +
                                  " /HUB:" + destination_hub + " /USERNAME:" + username + "\n"),
              connection);
  return change(hub_script(hub, "CascadePasswordSet " + name + " /PASSWORD:" + password +
                                    " /TYPE:standard\n"),
                "Соединение " + name + " создано", connection);
}

Json update_cascade_connection(const Request& request) {
  const BodyJson& body = request.body;
  const std::string& hub = request.param("hub_name");
  const std::string& name = request.param("conn_name");
  const std::string host = body.at("host").get<std::string>();
  const std::string destination_hub(trim(body.at("destination_hub").get<std::string>()));
  const std::string username = body.at("username").get<std::string>();
  const std::string password = body.at("password").get<std::string>();
  check_connection_values(host, destination_hub, username, password);
  const std::string port = std::to_string(body.at("port").get<std::int64_t>());

  return change(hub_script(hub, "CascadeSet " + name + " /SERVER:" + host + ":" + port +
                                    " /HUB:" + destination_hub + "\nCascadeUsernameSet " + name +
                                    " /USERNAME:" + username + "\nCascadePasswordSet " + name +
                                    " /PASSWORD:" + password + " /TYPE:standard\n"),
                "Настройки " + name + " обновлены", {Target::kCascade, hub, name});
}

Json start_cascade_connection(const Request& request) {
  return run_on_connection(request, "CascadeOnline", "Соединение переведено в онлайн-режим");
}

Json stop_cascade_connection(const Request& request) {
  return run_on_connection(request, "CascadeOffline", "Соединение переведено в офлайн-режим");
}

Json delete_cascade_connection(const Request& request) {
  return run_on_connection(request, "CascadeDelete",
                           "Соединение " + request.param("conn_name") + " удалено");
}
