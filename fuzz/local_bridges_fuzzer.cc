// The readers of "BridgeList" and "BridgeDeviceList" output on any bytes:
// bridges are {hub, interface} pairs (with the status where printed) of whole,
// non-empty cells, no more than the lines with a bar; the device list (from whichever pass finds
// names) holds each name once and no empty name.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bridge/output.h"
#include "fuzz_check.h"
#include "manage/local_bridges.h"
#include "tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = tool_output(as_bytes(data, size));

  const Json bridges = parse_bridge_list(output);
  FUZZ_CHECK(bridges.is_array());
  std::size_t table_lines = 0;
  for (std::string_view line : lines(output))
    if (is_table_line(line)) ++table_lines;
  FUZZ_CHECK(bridges.size() <= table_lines);
  for (const Json& bridge : bridges) {
    FUZZ_CHECK(bridge.is_object() && (bridge.size() == 2 || bridge.size() == 3));
    FUZZ_CHECK(bridge.begin().key() == "hub");
    FUZZ_CHECK(is_trimmed_cell(bridge["hub"].get<std::string>()));
    FUZZ_CHECK(is_trimmed_cell(bridge["interface"].get<std::string>()));
    if (bridge.size() == 3) FUZZ_CHECK(is_trimmed_cell(bridge["status"].get<std::string>()));
  }
  FUZZ_CHECK(is_whole_utf8(bridges));

  const std::vector<std::string> devices = parse_bridge_devices(output);
  const std::set<std::string> distinct(devices.begin(), devices.end());
  FUZZ_CHECK(distinct.size() == devices.size());
  for (const std::string& device : devices) FUZZ_CHECK(is_trimmed_cell(device));
  FUZZ_CHECK(is_whole_utf8(Json(devices)));
  return 0;
}
