/*
 * Turns the VPN tool's printed session output into JSON for three request handlers: one session's
 * detail, disconnecting a session, and a hub's session list. Each handler takes the hub from the
 * request path, builds a script for it and passes that to run_or_fail, so the parsing or the
 * success answer is reached only when the run did not fail. The detail and list paths then hand
 * the text to session_record and parse_session_list, which run no commands themselves. No state is
 * kept between requests.
 */
#include "manage/vpn_sessions.h"

#include <optional>
#include <string>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"

namespace {

// Called for the lines that follow a session's name. Keys not listed here, such as "VLAN ID", are
// dropped, and a repeated key overwrites the earlier value while keeping its first place in the
// object.
void map_session_field(Json& session, const std::string& key, const std::string& value) {
  if (key == "User Name")
    session["username"] = value;
  else if (key == "Source Host Name")
    session["source_host"] = value;
  else if (key == "Location")
    session["location"] = value;
  else if (key == "Transfer Bytes") {
    // "210,756" is a count with thousands separators, not a fraction.
    const std::optional<std::uint64_t> bytes = tool_number(value);
    // An unreadable counter stays in the record as null, so "many" gives null while "0042" gives
    // 42.
    session["transfer_bytes"] = bytes ? Json(*bytes) : Json(nullptr);
  }
}

// Joins with one space, leaving none dangling when a side is empty. A second part of "--" counts
// as absent: "4.38" and "--" give "4.38".
std::string joined(const std::string& first, const std::string& second) {
  if (second.empty() || second == "--") return first;
  if (first.empty()) return second;
  return first + " " + second;
}

std::string session_name(const Request& request) { return request.param("session_name"); }

}  // namespace

// The name prefixes are tested before the product, so they win when both match. The product test
// catches cascade sessions whose name lacks the SID-LINK- prefix; a name like "SID-ALICE-[L2TP]-3"
// with an ordinary product falls through to "user".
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
  // The printed name is preferred; the requested one fills in when the output has none, and this
  // must happen before session_kind reads the name.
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
  const CommandResult read =
      run_or_fail(hub_script(hub, "SessionGet " + name), {Target::kSession, hub, name});
  return {{"success", true}, {"session", session_record(name, command_text(read, "SessionGet"))}};
}

Json disconnect_session(const Request& request) {
  const std::string& hub = request.param("hub_name");
  std::string name = session_name(request);
  run_or_fail(hub_script(hub, "SessionDisconnect " + name), {Target::kSession, hub, name});
  return {{"success", true}, {"message", "Сеанс " + name + " отключён"}};
}

Json parse_session_list(std::string_view output) {
  // Only a "Session Name" line opens a record, so a "User Name" printed before the first one is
  // discarded.
  return group_records(output, "Session Name", "session_name", Json::object(), map_session_field);
}

Json get_hub_sessions_detail(const Request& request) {
  const std::string& hub = request.param("hub_name");
  CommandResult result = run_or_fail(hub_script(hub, "SessionList"), {Target::kHub, hub});
  Json sessions = parse_session_list(result.stdout_text);
  // Taken before the move below: the initializers run left to right, so calling size() there would
  // count a moved-from value.
  std::size_t count = sessions.size();
  return {{"success", true}, {"sessions", std::move(sessions)}, {"total_count", count}};
}
