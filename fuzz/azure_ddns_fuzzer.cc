// The readers of "VpnAzureGetStatus" and "DynamicDnsGetStatus" output on any
// bytes: the first byte gives the two runs' exit codes (bit 0 and bit 1 set:
// failed), the rest is the VPN Azure output, a NUL byte, then the dynamic-DNS
// output. Both answers keep their keys and starting values, a failed run
// changes nothing, and the relay name is always the host name under the relay
// domain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/command_result.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "manage/azure_ddns.h"
#include "tool_output.h"

namespace {

void check_keys(const Json& answer, const std::vector<std::string>& keys) {
  FUZZ_CHECK(answer.is_object() && answer.size() == keys.size());
  std::size_t i = 0;
  for (const auto& [key, value] : answer.items()) FUZZ_CHECK(key == keys[i++]);
  FUZZ_CHECK(is_whole_utf8(answer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t codes = data[0];
  const auto [azure_bytes, ddns_bytes] = split_at_nul(as_bytes(data + 1, size - 1));
  const CommandResult azure{codes & 1 ? 1 : 0, tool_output(azure_bytes), ""};
  const CommandResult ddns{codes & 2 ? 1 : 0, tool_output(ddns_bytes), ""};

  const Json relay = read_azure_status(azure, ddns);
  check_keys(relay, {"success", "enabled", "full_hostname", "hostname", "status", "connected"});
  FUZZ_CHECK(relay["success"] == true);
  FUZZ_CHECK(relay["status"] == (relay["enabled"] == true ? "Enabled" : "Disabled"));
  if (azure.code != 0) FUZZ_CHECK(relay["enabled"] == false && relay["connected"] == false);
  const std::string hostname = relay["hostname"];
  const std::string full_hostname = relay["full_hostname"];
  if (ddns.code != 0) FUZZ_CHECK(hostname.empty() && full_hostname.empty());
  FUZZ_CHECK(full_hostname.empty() ? hostname.empty()
                                   : full_hostname == hostname + std::string(AZURE_DOMAIN_SUFFIX));

  const Json status = read_ddns_status(ddns);
  check_keys(status, {"success", "enabled", "hostname", "full_hostname", "status", "ip_address",
                      "ip_error"});
  FUZZ_CHECK(status["enabled"] == true && status["status"] == "Active");
  const std::string address = status["ip_address"];
  if (ddns.code != 0) FUZZ_CHECK(address == "-" && status["full_hostname"] == "");
  // An address shown is never beside an error about it.
  if (address != "-") FUZZ_CHECK(status["ip_error"] == "");
  if (address != "-") {
    const std::string lower = to_lower(address);
    FUZZ_CHECK(lower.find("error") == std::string::npos &&
               lower.find("protocol") == std::string::npos);
  }

  const std::string current = read_current_ddns_hostname(ddns.stdout_text);
  FUZZ_CHECK(is_whole_utf8(Json(current)));
  return 0;
}
