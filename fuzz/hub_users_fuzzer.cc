// The readers of "UserList" and "SessionList" output on any bytes (the two
// share their line filter and differ in keys): each entry begins with its
// non-empty start field, holds only the keys its reader knows, all texts but
// a session's transferred bytes (a count, or null where the tool printed
// none), and there are no more entries than start lines.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "bridge/output.h"
#include "fuzz_check.h"
#include "manage/users.h"
#include "manage/vpn_sessions.h"
#include "tool_output.h"

namespace {

void check_entries(const Json& entries, std::string_view output, std::string_view start_key,
                   const std::string& start_field, const std::set<std::string>& fields) {
  FUZZ_CHECK(entries.is_array());
  std::size_t start_lines = 0;
  for (std::string_view line : lines(output))
    if (line.find(start_key) != std::string_view::npos) ++start_lines;
  FUZZ_CHECK(entries.size() <= start_lines);

  for (const Json& entry : entries) {
    FUZZ_CHECK(entry.is_object() && !entry.empty());
    FUZZ_CHECK(entry.begin().key() == start_field);
    FUZZ_CHECK(is_trimmed_cell(entry.begin().value().get<std::string>()));
    for (const auto& [key, value] : entry.items()) {
      FUZZ_CHECK(fields.count(key) == 1);
      if (key == "transfer_bytes")
        FUZZ_CHECK(value.is_number_unsigned() || value.is_null());
      else
        FUZZ_CHECK(value.is_string());
    }
  }
  FUZZ_CHECK(is_whole_utf8(entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = tool_output(as_bytes(data, size));

  const Json users = parse_user_list(output);
  check_entries(users, output, "User Name", "username", {"username", "realname", "num_logins"});
  for (const Json& user : users)
    if (user.contains("realname")) FUZZ_CHECK(user["realname"] != "-");

  check_entries(parse_session_list(output), output, "Session Name", "session_name",
                {"session_name", "username", "source_host", "location", "transfer_bytes"});
  return 0;
}
