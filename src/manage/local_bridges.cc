/*
 * Turns the tool's bridge and adapter listings into JSON, and runs the commands that make and
 * remove bridges. Listing parses the table, then compares its entries with one another to warn
 * where one adapter serves several hubs. Creating reads the same list first and uses it twice: to
 * refuse a pair that exists and to name the other hubs in the warning. The adapter readers share
 * one DeviceList and go from the strictest format to the loosest, the later two running only while
 * the list is still empty.
 */
#include "manage/local_bridges.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/tool_run.h"

namespace {

// The adapter names found so far, in order and each once; the set keeps a
// long list linear.
class DeviceList {
 public:
  bool empty() const { return names_.empty(); }
  // The set gets a copy, and the name moves into the vector only if no equal one was there, so the
  // first position wins. Comparison is exact: "eth0" and "ETH0" are two names.
  void add(std::string name) {
    if (seen_.insert(name).second) names_.push_back(std::move(name));
  }
  // The list is spent after this: seen_ keeps its entries, so adding one of the same names again
  // would be ignored.
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> names_;
};

void read_device_table(std::string_view output, DeviceList& devices) {
  for (ToolTable& table : read_tables(output)) {
    for (std::vector<std::string>& row : table.rows) {
      const std::string lower_key = to_lower(row[0]);
      std::string& value = row[1];
      if (value.empty()) continue;
      // One sign is enough: "2|Ethernet 2" counts by its number, "Device|eth2" by its key and
      // "x|Intel (ID=12)" by its value, while "12a|eth4" shows none of them and is passed over.
      if (all_digits(row[0]) || contains(lower_key, "adapter") || contains(lower_key, "device") ||
          contains(to_lower(value), "(id="))
        devices.add(std::move(value));
    }
  }
}

void read_identified_lines(std::string_view output, DeviceList& devices) {
  for (std::string_view line : lines(output)) {
    if (!contains(line, "(ID=") && !contains(line, "(id=")) continue;
    std::size_t bar = line.rfind('|');
    // "a | b | right (id=7)" gives "right (id=7)" and a line without a bar is taken whole. A bar
    // at the very end leaves an empty candidate, which is dropped.
    std::string_view candidate = trim(bar == std::string_view::npos ? line : line.substr(bar + 1));
    if (!candidate.empty()) devices.add(std::string(candidate));
  }
}

// On Linux the tool prints each adapter on a bare line of its own, between its
// command heading and the success marker. Without the marker those lines are
// an error text, not names.
void read_bare_lines(std::string_view output, DeviceList& devices) {
  std::vector<std::string_view> all = lines(output);
  // Without the heading, first stops at all.size() and the loop below never runs, so nothing is
  // added.
  std::size_t first = 0;
  while (first < all.size() && !contains(all[first], "BridgeDeviceList command - ")) ++first;
  // Names wait here because the marker that confirms them comes after them; if the lines run out
  // first, the buffer is dropped.
  std::vector<std::string> names;
  for (std::size_t i = first + 1; i < all.size(); ++i) {
    if (contains(all[i], kSuccessMarker)) {
      for (std::string& name : names) devices.add(std::move(name));
      return;
    }
    std::string_view name = trim(all[i]);
    if (!name.empty() && !is_table_line(name)) names.emplace_back(name);
  }
}

}  // namespace

Json parse_bridge_list(std::string_view output) {
  Json bridges = Json::array();
  for (std::vector<std::string>& row : table_rows(output)) {
    // The size test must come first, as the cells are then read by index. "4|only two" is skipped
    // here, while "3|---|eth9|" passes and merely gets no status.
    if (row.size() < 3 || row[1].empty() || row[2].empty()) continue;
    Json bridge{{"hub", std::move(row[1])}, {"interface", std::move(row[2])}};
    // The fourth column, where the tool prints it: "Operating", "Error", ...
    if (row.size() > 3 && !row[3].empty()) bridge["status"] = std::move(row[3]);
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

std::vector<std::string> parse_bridge_devices(std::string_view output) {
  DeviceList devices;
  read_device_table(output, devices);
  // The looser readers would take text that is not wanted beside a good table: "1|eth0" followed
  // by "Intel (ID=1)" gives just "eth0".
  if (devices.empty()) read_identified_lines(output, devices);
  if (devices.empty()) read_bare_lines(output, devices);
  return devices.take();
}

namespace {

// The hubs other than `hub` that `bridges` joins to `device`; the tool
// compares both names without regard to case.
std::vector<std::string> other_hubs_on(const Json& bridges, const std::string& hub,
                                       const std::string& device) {
  // With DEFAULT on eth0 and HUB2 on ETH0, asking for DEFAULT and eth0 gives HUB2. The hub's own
  // entry is left out, so an adapter used by one hub gives an empty list.
  std::vector<std::string> hubs;
  for (const Json& bridge : bridges) {
    if (to_lower(bridge["interface"].get<std::string>()) != to_lower(device)) continue;
    std::string other = bridge["hub"].get<std::string>();
    if (to_lower(other) != to_lower(hub)) hubs.push_back(std::move(other));
  }
  return hubs;
}

std::string loop_warning(const std::string& device, const std::vector<std::string>& hubs) {
  std::string names;
  for (const std::string& hub : hubs) names += (names.empty() ? "" : ", ") + hub;
  return "Устройство " + device + " подключено мостом и к хабу " + names +
         ": если эти хабы соединит каскад, в сети возникнет петля";
}

// Looks up each entry among all the others, so both sides of a shared adapter get a warning that
// names the opposite hub. The lookups read a copy, apart from the entries being changed.
void mark_shared_devices(Json& bridges) {
  const Json listed = bridges;
  for (Json& bridge : bridges) {
    std::vector<std::string> others = other_hubs_on(listed, bridge["hub"], bridge["interface"]);
    if (!others.empty()) bridge["warning"] = loop_warning(bridge["interface"], others);
  }
}
}  // namespace

Json get_local_bridges(const Request&) {
  CommandResult result = run_or_fail("BridgeList", {});
  Json bridges = parse_bridge_list(result.stdout_text);
  mark_shared_devices(bridges);
  return {{"success", true}, {"bridges", std::move(bridges)}};
}

Json get_bridge_devices(const Request&) {
  CommandResult result = run_or_fail("BridgeDeviceList", {});
  return {{"success", true}, {"devices", parse_bridge_devices(result.stdout_text)}};
}

const BodyType LOCAL_BRIDGE{
    "LocalBridge",
    {{"hub", "Имя хаба", FieldType::kText, Presence::kRequired, nullptr, &kHubName},
     {"interface", "Сетевое устройство", FieldType::kText, Presence::kRequired, nullptr,
      &kBridgeDevice}}};

Json create_local_bridge(const Request& request) {
  const std::string hub = request.body.at("hub").get<std::string>();
  const std::string device = request.body.at("interface").get<std::string>();
  // The guard refuses an empty name too: the tool would take it and make a
  // bridge to a device called '"' that cannot be deleted again.
  check_script_value(hub, kHubName);
  check_script_value(device, kBridgeDevice);
  const Subject subject{Target::kBridge, hub, device};
  // The tool answers success for a pair it already has and changes nothing.
  const Json bridges = parse_bridge_list(run_or_fail("BridgeList", subject).stdout_text);
  // Both names must match for a refusal; a match on the adapter alone goes through and ends in the
  // warning below.
  for (const Json& bridge : bridges)
    if (to_lower(bridge["hub"].get<std::string>()) == to_lower(hub) &&
        to_lower(bridge["interface"].get<std::string>()) == to_lower(device))
      throw ApiError(409, "Мост между хабом " + hub + " и устройством " + device + " уже есть");
  // With /TAP:no the tool bridges to an existing adapter instead of making a tap device.
  Json answer = change("BridgeCreate " + hub + " /DEVICE:\"" + device + "\" /TAP:no",
                       "Мост создан: " + hub + " -> " + device, subject);
  // The list from before the creation is enough: the new pair belongs to this hub, which
  // other_hubs_on leaves out anyway.
  const std::vector<std::string> others = other_hubs_on(bridges, hub, device);
  if (!others.empty()) {
    answer["warning"] = loop_warning(device, others);
    answer["message"] =
        answer["message"].get<std::string>() + ". " + answer["warning"].get<std::string>();
  }
  return answer;
}

// Unlike create_local_bridge, this reads no list first: whether the pair was there is left to the
// tool's own answer.
Json delete_local_bridge(const Request& request) {
  const std::string& hub = request.param("hub");
  const std::string& device = request.param("interface");
  return change("BridgeDelete " + hub + " /DEVICE:\"" + device + "\"", "Мост удалён",
                {Target::kBridge, hub, device});
}
