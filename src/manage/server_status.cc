/*
 * Builds the status answer from the printed tables of two tool commands. get_server_status_info
 * runs ServerStatusGet first and ends with zeroed values if that fails; otherwise it runs
 * ServerInfoGet and hands both texts to the parsers above it. The parsers find rows by their exact
 * printed key, so a missing row leaves a default behind and is not an error. No state is kept
 * between requests.
 */
#include "manage/server_status.h"

#include <array>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "core/text.h"
#include "core/version.h"
#include "manage/tool_failure.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

// Printed key and JSON key of each counter, in answer order.
constexpr std::array<std::pair<std::string_view, const char*>, 4> kCounters{{
    {"Number of Virtual Hubs", "virtual_hubs"},
    {"Number of Sessions", "sessions"},
    {"Number of Users", "users"},
    {"Number of Active Sockets", "active_sockets"},
}};

constexpr std::string_view kDefaultServerName = "localhost";

}  // namespace

Json parse_server_status(std::string_view output) {
  Json stats = Json::object();
  // Inserting the keys before any row is read fixes their order in the answer: the tool prints
  // Number of Active Sockets first, yet active_sockets comes last.
  for (const auto& [printed, key] : kCounters) stats[key] = 0;
  // Each match overwrites, so a later row that tool_number rejects, such as -3, puts 0 in place of
  // an earlier good value.
  for (const auto& [name, value] : item_pairs(output))
    for (const auto& [printed, key] : kCounters)
      if (name == printed) stats[key] = tool_number(value).value_or(0);
  return stats;
}

std::optional<std::string> find_server_name(std::string_view output) {
  const std::vector<KeyValue> pairs = item_pairs(output);
  // The loop over keys is the outer one so that the preferred key beats the row order: with Host
  // Name h1 printed above Server Name named, the result is named.
  for (const char* key : {"Server Name", "Host Name"})
    for (const auto& [name, value] : pairs)
      if (name == key) return value;
  return std::nullopt;
}

Json parse_server_facts(std::string_view info, std::string_view status) {
  const Json i = item_object(info);
  const Json s = item_object(status);
  const std::string started = text_of(s, "Server Started at");
  const std::string now = text_of(s, "Current Time");
  // Both times come from the same output, so the uptime is measured on the server's clock, not the
  // panel's. It is also null when the current time lies before the start, as after a clock set
  // back.
  const std::optional<long long> from = tool_clock_seconds(started);
  const std::optional<long long> to = tool_clock_seconds(now);
  std::string os = text_of(i, "Product Name of Operating System");
  const std::string os_version = text_of(i, "Operating System Version");
  // Debian GNU/Linux and 12 (bookworm) become Debian GNU/Linux 12 (bookworm); the space is left
  // out when there is no product name to follow.
  if (!os_version.empty()) os += (os.empty() ? "" : " ") + os_version;
  return {{"product", text_of(i, "Product Name")},
          {"version", text_of(i, "Version")},
          {"build", text_of(i, "Build")},
          {"host_name", text_of(i, "Host Name")},
          {"os", os},
          {"server_type", text_of(s, "Server Type")},
          {"started_at", started},
          {"current_time", now},
          {"uptime_seconds", from && to && *to >= *from ? Json(*to - *from) : Json(nullptr)},
          {"traffic",
           {{"in_bytes", count_of(s, "Incoming Unicast Total Size") +
                             count_of(s, "Incoming Broadcast Total Size")},
            {"out_bytes", count_of(s, "Outgoing Unicast Total Size") +
                              count_of(s, "Outgoing Broadcast Total Size")}}}};
}

Json get_server_status_info(const Request&) {
  CommandResult status = run_as_admin("ServerStatusGet");
  // The second command is not tried after a failed first one, so a server that is down costs one
  // run.
  if (status.code != 0)
    return {{"success", false},  {"server_name", kDefaultServerName},
            {"running", false},  {"stats", {{"virtual_hubs", 0}, {"sessions", 0}, {"users", 0}}},
            {"server", nullptr}, {"panel", {{"version", kPanelVersion}}}};

  Json stats = parse_server_status(status.stdout_text);
  std::string server_name(kDefaultServerName);
  // The name keeps its fallback when the second run fails; the facts are
  // left out then, with the reason from the failure table, never filled with
  // values the server did not give.
  CommandResult info = run_as_admin("ServerInfoGet");
  const bool info_read = every_command_succeeded("ServerInfoGet", info);
  if (info_read)
    if (std::optional<std::string> name = find_server_name(info.stdout_text)) server_name = *name;
  Json answer = {{"success", true},
                 {"server_name", server_name},
                 {"running", true},
                 {"stats", stats},
                 {"server", info_read ? parse_server_facts(info.stdout_text, status.stdout_text)
                                      : Json(nullptr)},
                 {"panel", {{"version", kPanelVersion}}}};
  if (!info_read) {
    // The error is put into the answer and not thrown, so the counters already read still reach
    // the caller. The subject is empty because ServerInfoGet names no hub or other object.
    const ApiError failure = tool_failure(info, {});
    answer["server_error"] = {{"status", failure.status()}, {"detail", failure.detail()}};
  }
  return answer;
}
