#include "manage/local_bridges.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/change_run.h"

namespace {

bool is_one_of(const std::string& text, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices)
    if (text == choice) return true;
  return false;
}

// The adapter names found so far, in order and each once; the set keeps a
// long list linear.
class DeviceList {
 public:
  bool has(const std::string& name) const { return seen_.contains(name); }
  bool empty() const { return names_.empty(); }
  void add(std::string name) {
    if (seen_.insert(name).second) names_.push_back(std::move(name));
  }
  std::vector<std::string> take() { return std::move(names_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> names_;
};

void read_device_table(std::string_view output, DeviceList& devices) {
  for (std::string_view raw : lines(output)) {
    std::string_view line = trim(raw);
    if (!is_table_line(line)) continue;
    std::vector<std::string> cells = split_cells(line);
    const std::string& key = cells[0];
    std::string& value = cells[1];
    std::string lower_key = to_lower(key);
    std::string lower_value = to_lower(value);
    if (is_one_of(lower_key, {"item", "item name", "number", "no."}) &&
        is_one_of(lower_value, {"network adapter name", "value", "adapter name"}))
      continue;
    if (contains(key, "---") || contains(value, "---")) continue;
    if (all_digits(key) && !value.empty() && !devices.has(value)) {
      if (!is_one_of(lower_value, {"value", "network adapter name"})) devices.add(std::move(value));
    } else if (contains(lower_key, "adapter") || contains(lower_key, "device")) {
      if (!value.empty() && lower_value != "value") devices.add(std::move(value));
    } else if (contains(lower_value, "(id=")) {
      devices.add(std::move(value));
    }
  }
}

void read_identified_lines(std::string_view output, DeviceList& devices) {
  for (std::string_view line : lines(output)) {
    if (!contains(line, "(ID=") && !contains(line, "(id=")) continue;
    std::size_t bar = line.rfind('|');
    std::string_view candidate = trim(bar == std::string_view::npos ? line : line.substr(bar + 1));
    if (!candidate.empty()) devices.add(std::string(candidate));
  }
}

// On Linux the tool prints each adapter on a bare line of its own, between its
// command heading and the success marker. Without the marker those lines are
// an error text, not names.
void read_bare_lines(std::string_view output, DeviceList& devices) {
  std::vector<std::string_view> all = lines(output);
  std::size_t first = 0;
  while (first < all.size() && !contains(all[first], "BridgeDeviceList command - ")) ++first;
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
  for (std::string_view raw : lines(output)) {
    std::string_view line = trim(raw);
    if (!is_table_line(line) || contains(line, "Virtual Hub Name")) continue;
    if (line.starts_with("|--") || line.starts_with("Number")) continue;
    std::vector<std::string> cells = split_nonempty_cells(line);
    if (cells.size() < 3 || cells[1] == "---") continue;
    Json bridge{{"hub", std::move(cells[1])}, {"interface", std::move(cells[2])}};
    // The fourth column, where the tool prints it: "Operating", "Error", ...
    if (cells.size() > 3) bridge["status"] = std::move(cells[3]);
    bridges.push_back(std::move(bridge));
  }
  return bridges;
}

std::vector<std::string> parse_bridge_devices(std::string_view output) {
  DeviceList devices;
  read_device_table(output, devices);
  if (devices.empty()) read_identified_lines(output, devices);
  if (devices.empty()) read_bare_lines(output, devices);
  return devices.take();
}

Json get_local_bridges(const Request&) {
  CommandResult result = read_or_fail("BridgeList", {});
  return {{"success", true}, {"bridges", parse_bridge_list(result.stdout_text)}};
}

Json get_bridge_devices(const Request&) {
  CommandResult result = read_or_fail("BridgeDeviceList", {});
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
  return change("BridgeCreate " + hub + " /DEVICE:\"" + device + "\" /TAP:no",
                "Мост создан: " + hub + " -> " + device, {Target::kBridge, hub, device});
}

Json delete_local_bridge(const Request& request) {
  const std::string& hub = request.param("hub");
  const std::string& device = request.param("interface");
  return change("BridgeDelete " + hub + " /DEVICE:\"" + device + "\"", "Мост удалён",
                {Target::kBridge, hub, device});
}
