// The readers of cascade output on any bytes: the input is a "CascadeList"
// output, a NUL byte, then a "CascadeGet" output. Listed entries begin with a
// non-empty name, carry the four status keys together and classified
// consistently, enrichment keeps the keys the list set in their places, and
// the detail map holds only whole, non-empty cells.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/output.h"
#include "fuzz_check.h"
#include "manage/cascades.h"
#include "tool_output.h"

namespace {

const std::set<std::string> kListKeys = {"name",           "raw_status",   "status",
                                         "status_text",    "status_color", "destination_server",
                                         "destination_hub"};
const std::vector<std::string> kStatusKeys = {"raw_status", "status", "status_text",
                                              "status_color"};
const std::map<std::string, std::string> kColours = {
    {"online", "#10b981"}, {"offline", "#6b7280"}, {"error", "#ef4444"}, {"connecting", "#f59e0b"}};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

void check_status(const Json& entry) {
  const std::vector<std::string> keys = keys_of(entry);
  std::size_t first = keys.size();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == "raw_status") first = i;
  if (first == keys.size()) {
    for (const std::string& key : kStatusKeys) FUZZ_CHECK(!entry.contains(key));
    return;
  }
  // One "Status" line sets the four together, in this order.
  FUZZ_CHECK(first + kStatusKeys.size() <= keys.size());
  for (std::size_t i = 0; i < kStatusKeys.size(); ++i)
    FUZZ_CHECK(keys[first + i] == kStatusKeys[i]);

  const std::string status = entry["status"];
  FUZZ_CHECK(kColours.count(status) == 1);
  FUZZ_CHECK(entry["status_color"] == kColours.at(status));
  if (status == "error") FUZZ_CHECK(entry["status_text"] == entry["raw_status"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [list_bytes, get_bytes] = split_at_nul(as_bytes(data, size));
  const std::string list_output = tool_output(list_bytes);
  const std::string get_output = tool_output(get_bytes);

  const Json connections = parse_cascade_list(list_output);
  FUZZ_CHECK(connections.is_array());
  std::size_t start_lines = 0;
  for (std::string_view line : lines(list_output))
    if (line.find("Setting Name") != std::string_view::npos) ++start_lines;
  FUZZ_CHECK(connections.size() <= start_lines);

  for (const Json& listed : connections) {
    FUZZ_CHECK(listed.is_object() && listed.begin().key() == "name");
    FUZZ_CHECK(is_trimmed_cell(listed["name"].get<std::string>()));
    for (const auto& [key, value] : listed.items()) {
      FUZZ_CHECK(kListKeys.count(key) == 1);
      FUZZ_CHECK(value.is_string());
    }
    check_status(listed);

    Json enriched = listed;
    enrich_cascade_entry(enriched, get_output);
    const std::vector<std::string> before = keys_of(listed);
    const std::vector<std::string> after = keys_of(enriched);
    FUZZ_CHECK(after.size() >= before.size());
    for (std::size_t i = 0; i < before.size(); ++i) FUZZ_CHECK(after[i] == before[i]);
    for (std::size_t i = before.size(); i < after.size(); ++i)
      FUZZ_CHECK(after[i] == "destination_hub" || after[i] == "destination_host" ||
                 after[i] == "username");
    FUZZ_CHECK(enriched["name"] == listed["name"]);
  }
  FUZZ_CHECK(is_whole_utf8(connections));

  const Json details = parse_cascade_detail(get_output);
  FUZZ_CHECK(details.is_object());
  std::size_t table_lines = 0;
  for (std::string_view line : lines(get_output))
    if (is_table_line(line)) ++table_lines;
  FUZZ_CHECK(details.size() <= table_lines);
  for (const auto& [key, value] : details.items()) {
    FUZZ_CHECK(is_trimmed_cell(key));
    FUZZ_CHECK(value.is_string() && is_trimmed_cell(value.get<std::string>()));
  }
  FUZZ_CHECK(is_whole_utf8(details));
  return 0;
}
