// The readers of "ServerStatusGet" and "ServerInfoGet" output on any bytes:
// the counters always come as four non-negative integers in their fixed order, and
// a server name is only ever read from a table line that names it (or, failing
// that, from the host name line).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "manage/server_status.h"
#include "tool_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = tool_output(as_bytes(data, size));

  const Json stats = parse_server_status(output);
  FUZZ_CHECK(stats.is_object());
  FUZZ_CHECK(stats.size() == 4);
  const char* const kKeys[] = {"virtual_hubs", "sessions", "users", "active_sockets"};
  std::size_t i = 0;
  for (const auto& [key, value] : stats.items()) {
    FUZZ_CHECK(key == kKeys[i++]);
    FUZZ_CHECK(is_count(value));
  }

  const auto name = find_server_name(output);
  if (name) {
    FUZZ_CHECK(output.find("Server Name") != std::string::npos ||
               output.find("Host Name") != std::string::npos);
    FUZZ_CHECK(name->empty() || is_trimmed_cell(*name));
    FUZZ_CHECK(is_whole_utf8(Json(*name)));
  }
  return 0;
}
