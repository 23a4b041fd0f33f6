/*
 * Reads one session of a hub as JSON, or ends it. Both handlers take the hub and session names
 * from the request, build a hub script and give it to run_checked together with a kSession subject
 * holding the same two names. For the detail answer, session_record then turns the printed
 * SessionGet table into named members and session_kind classifies the session.
 */
#include "manage/sessions.h"

#include <optional>
#include <string>

#include "bridge/command_runner.h"
#include "manage/change_run.h"
#include "manage/tool_reading.h"

namespace {

// Puts one space between two values that both exist: 5.01 and 9674 give "5.01 9674". A second
// value of "--" counts as missing and leaves the first alone; the first value is not tested for
// "--".
std::string joined(const std::string& first, const std::string& second) {
  if (second.empty() || second == "--") return first;
  if (first.empty()) return second;
  return first + " " + second;
}

std::string session_name(const Request& request) { return request.param("session_name"); }

}  // namespace

// The name prefix decides before the product text is looked at, so the product matters only for
// names with none of the four prefixes: SID-U1-5 with a product containing "Cascade Mode" is a
// cascade. Both tests respect letter case, and whatever matches nothing, even an empty name, is a
// user.
std::string_view session_kind(std::string_view session_name, std::string_view client_product) {
  if (session_name.starts_with("SID-SECURENAT-")) return "securenat";
  if (session_name.starts_with("SID-LOCALBRIDGE-")) return "bridge";
  if (session_name.starts_with("SID-LINK-")) return "cascade";
  if (session_name.starts_with("SID-L3-")) return "l3switch";
  if (client_product.find("Cascade Mode") != std::string_view::npos) return "cascade";
  return "user";
}

Json session_record(std::string_view session_name, std::string_view session_get_text) {
  Json record = item_object(session_get_text);
  std::string product = text_of(record, "Client Product Name (Reported)");
  std::string name = text_of(record, "Session Name");
  // The name the server prints wins over the requested one, which fills in only when the row is
  // missing or empty. This has to be settled before the record is built, since the kind is derived
  // from it.
  if (name.empty()) name = std::string(session_name);
  return {{"session_name", name},
          {"kind", session_kind(name, product)},
          {"username", text_of(record, "User Name (Authentication)")},
          {"client_ip", text_of(record, "Client IP Address")},
          {"client_host", text_of(record, "Client Host Name")},
          {"client_product", product},
          {"client_version", joined(text_of(record, "Client Version (Reported)"),
                                    text_of(record, "Client Build (Reported)"))},
          {"client_os", joined(text_of(record, "Client OS Name (Reported)"),
                               text_of(record, "Client OS Version (Reported)"))},
          {"protocol", text_of(record, "Physical Underlay Protocol")},
          {"encryption", text_of(record, "Encryption")},
          {"compression", text_of(record, "Use of Compression")},
          {"connected_since", tool_time_json(text_of(record, "Connection Started at"))},
          {"established_since",
           tool_time_json(text_of(record, "Current Session has been Established since"))},
          {"tcp_connections", number_of(record, "Number of TCP Connections")},
          {"outgoing_bytes", number_of(record, "Outgoing Data Size")},
          {"incoming_bytes", number_of(record, "Incoming Data Size")},
          {"udp_acceleration", text_of(record, "UDP Acceleration is Active")},
          {"bridge_mode", text_of(record, "Bridge / Router Mode")}};
}

Json get_session_detail(const Request& request) {
  const std::string& hub = request.param("hub_name");
  std::string name = session_name(request);
  // The section is looked up below by the bare command name, without the session name the script
  // adds, so the two must change together.
  std::vector<ToolSection> sections =
      run_checked(hub_script(hub, "SessionGet " + name), {Target::kSession, hub, name});
  return {{"success", true},
          {"session", session_record(name, find_section(sections, "SessionGet")->text)}};
}

Json disconnect_session(const Request& request) {
  const std::string& hub = request.param("hub_name");
  std::string name = session_name(request);
  // The returned sections are not needed; the success message is reached only when run_checked
  // returns normally.
  run_checked(hub_script(hub, "SessionDisconnect " + name), {Target::kSession, hub, name});
  return {{"success", true}, {"message", "Сеанс " + name + " отключён"}};
}
