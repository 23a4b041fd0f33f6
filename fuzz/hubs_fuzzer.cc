// The reader of "HubList" output on any bytes: every entry is {name, status,
// users, sessions} in that order, with a non-empty name and non-negative counters,
// and no more entries than start lines.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/output.h"
#include "fuzz_check.h"
#include "manage/hubs.h"
#include "tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = tool_output(as_bytes(data, size));
  const Json hubs = parse_hub_list(output);

  FUZZ_CHECK(hubs.is_array());
  std::size_t start_lines = 0;
  for (std::string_view line : lines(output))
    if (line.find("Virtual Hub Name") != std::string_view::npos) ++start_lines;
  FUZZ_CHECK(hubs.size() <= start_lines);

  const char* const kKeys[] = {"name", "status", "users", "sessions"};
  for (const Json& hub : hubs) {
    FUZZ_CHECK(hub.is_object());
    FUZZ_CHECK(hub.size() == 4);
    std::size_t i = 0;
    for (const auto& [key, value] : hub.items()) FUZZ_CHECK(key == kKeys[i++]);
    FUZZ_CHECK(hub["name"].is_string() && is_trimmed_cell(hub["name"].get<std::string>()));
    FUZZ_CHECK(hub["status"].is_string());
    FUZZ_CHECK(is_count(hub["users"]));
    FUZZ_CHECK(is_count(hub["sessions"]));
  }
  FUZZ_CHECK(is_whole_utf8(hubs));
  return 0;
}
