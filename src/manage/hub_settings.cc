/*
 * Reads and changes a hub's options and reports its status. Reading sends OptionsGet and StatusGet
 * in one script, splits the output into a section per command and merges both tables into one flat
 * record with nested traffic counters. Changing builds a script of just the commands the body asks
 * for and runs it once.
 */
#include "manage/hub_settings.h"

#include <optional>
#include <string>

#include "bridge/command_runner.h"
#include "core/api_error.h"
#include "manage/change_run.h"
#include "manage/tool_reading.h"

namespace {

// The tool prints the same four counters for both directions, told apart by a leading word: way
// "Outgoing" reads "Outgoing Unicast Packets" and so on. The way must match the printed word
// exactly, as it becomes part of the key.
Json direction(const Json& record, const std::string& way) {
  return {{"unicast_packets", number_of(record, (way + " Unicast Packets").c_str())},
          {"unicast_bytes", number_of(record, (way + " Unicast Total Size").c_str())},
          {"broadcast_packets", number_of(record, (way + " Broadcast Packets").c_str())},
          {"broadcast_bytes", number_of(record, (way + " Broadcast Total Size").c_str())}};
}

}  // namespace

Json hub_settings_record(std::string_view options_text, std::string_view status_text) {
  Json options = item_object(options_text);
  Json status = item_object(status_text);
  Json max = number_of(options, "Max Number of Sessions");
  // A missing maximum turns into 0, the same number update_hub_settings accepts for no limit, so a
  // client can send back what it read.
  return {
      {"max_sessions", max.is_null() ? Json(0) : max},
      {"enum_allowed",
       text_of(options, "Enumeration of Virtual Hub for Anonymous User") == "Allow"},
      {"status", text_of(status, "Status")},
      {"type", text_of(status, "Type")},
      {"secure_nat", text_of(status, "SecureNAT") == "Enabled"},
      {"sessions", number_of(status, "Sessions")},
      {"users", number_of(status, "Users")},
      {"groups", number_of(status, "Groups")},
      {"mac_tables", number_of(status, "MAC Tables")},
      {"ip_tables", number_of(status, "IP Tables")},
      {"num_logins", number_of(status, "Num Logins")},
      {"last_login", tool_time_json(text_of(status, "Last Login"))},
      {"last_communication", tool_time_json(text_of(status, "Last Communication"))},
      {"created", tool_time_json(text_of(status, "Created at"))},
      {"traffic",
       {{"outgoing", direction(status, "Outgoing")}, {"incoming", direction(status, "Incoming")}}}};
}

Json get_hub_settings(const Request& request) {
  const std::string& hub = request.param("hub_name");
  // The sections are looked up by command name below, so the names in this script and in the
  // find_section calls have to stay the same.
  std::vector<ToolSection> sections =
      run_checked(hub_script(hub, "OptionsGet\nStatusGet"), {Target::kHub, hub});
  return {{"success", true},
          {"settings", hub_settings_record(find_section(sections, "OptionsGet")->text,
                                           find_section(sections, "StatusGet")->text)}};
}

const BodyType HUB_SETTINGS{
    "HubSettings",
    {{"max_sessions", "Максимум сеансов", FieldType::kInteger, Presence::kOptional, nullptr,
      nullptr, IntegerRange{0, static_cast<std::int64_t>(kMaxHubSessions)}},
     {"enum_allowed", "Показ хаба анонимным пользователям", FieldType::kBoolean,
      Presence::kOptional}}};

Json update_hub_settings(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const BodyJson& body = request.body;
  // Optionals keep "not given" apart from 0 and false, which are real settings: max_sessions 0
  // still sends SetMaxSession 0.
  std::optional<std::uint64_t> max;
  if (body.contains("max_sessions")) max = body.at("max_sessions").get<std::uint64_t>();
  std::optional<bool> enumerate;
  if (body.contains("enum_allowed")) enumerate = body.at("enum_allowed").get<bool>();
  // With neither field the script would hold no command, so the request is refused before the tool
  // is started.
  if (!max && !enumerate)
    throw ApiError(400, "Нет изменений: укажите max_sessions или enum_allowed");
  std::string commands;
  if (max) commands += "SetMaxSession " + std::to_string(*max) + "\n";
  // The whole conditional is appended, one command per line. A body with max_sessions 50 and
  // enum_allowed false gives SetMaxSession 50, then SetEnumDeny.
  if (enumerate) commands += *enumerate ? "SetEnumAllow\n" : "SetEnumDeny\n";
  run_checked(hub_script(hub, commands), {Target::kHub, hub});
  return {{"success", true}, {"message", "Настройки хаба " + hub + " сохранены"}};
}
