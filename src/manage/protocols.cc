/*
 * Reads and changes the server's protocol settings, UDP ports and TCP listeners. The parsers at
 * the top are pure: they turn the tool's text into JSON and drop rows they cannot read. The
 * protocol handlers first ask build_facts for the version and capabilities, since servers from
 * major version 5 on take other commands than 4.x ones. Handlers that change something check their
 * input before the tool runs the change. The listener handlers also protect the port the panel
 * itself uses to reach the server.
 */
#include "manage/protocols.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/config_snapshots.h"
#include "manage/field_checks.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

// The error text in set_udp_ports spells this limit out, so change both together.
constexpr std::size_t kMaxUdpPorts = 32;

// Needs the exact key and gives the first match, or an empty string; find_pair below is the looser
// search by parts of a key.
std::string value_of(const std::vector<KeyValue>& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return v;
  return "";
}

// The tool words a switch differently from command to command, so four spellings count as on, in
// any case. Anything else, the empty string included, is off.
bool yes(std::string_view value) {
  const std::string lower = to_lower(trim(value));
  return lower == "yes" || lower == "true" || lower == "enable" || lower == "enabled";
}

// The value of the first pair whose key contains every one of `parts`.
std::optional<std::string> find_pair(const std::vector<KeyValue>& pairs,
                                     std::initializer_list<std::string_view> parts) {
  for (const auto& [key, value] : pairs) {
    // Order and position of the parts do not matter, so {"SSTP", "Supported"} matches any key that
    // holds both words. When several keys match, the one printed first wins.
    bool all = true;
    for (std::string_view part : parts)
      if (key.find(part) == std::string::npos) all = false;
    if (all) return value;
  }
  return std::nullopt;
}

// Both readings come from one run. The result is read anew on each call and not cached, so it fits
// the server as it is now.
Json build_facts() {
  const CommandResult read = run_or_fail("ServerInfoGet\nCaps");
  return parse_build_facts(command_text(read, "ServerInfoGet"), command_text(read, "Caps"));
}

// The port a path names, which the route table has held to 1..65535 (the tool
// crashes on a long number and stores an out-of-range one silently); the
// script writes it back in plain decimal digits.
int port_param(const Request& request) { return std::stoi(request.param("port")); }

// Called before the listener is disabled or deleted: losing this port would cut the panel off from
// the server, and it could not undo the change.
void refuse_panel_port(int port, std::string_view action) {
  if (std::to_string(port) == SOFTETHER_PORT)
    throw ApiError(409, "Нельзя " + std::string(action) + " порт " + std::to_string(port) +
                            ": через него панель управляет VPN-сервером");
}

}  // namespace

// Picks version, major and build out of the version line and five-word text like it, and reads the
// three support flags from the capability list. What cannot be found stays at an empty version, 0
// or false.
Json parse_build_facts(std::string_view server_info, std::string_view caps) {
  const std::vector<KeyValue> info = item_pairs(server_info);
  const std::string version_text = value_of(info, "Version");
  // "Version 5.01 Build 9674   (English)"
  int major = 0;
  std::string version;
  std::uint64_t build = 0;
  {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so no separate flush is needed after the loop. Runs of
    // spaces make no empty words.
    for (char c : version_text + " ") {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    // Each label is followed by its value, hence the bound i + 1. The sample line gives version
    // "5.01" and build 9674.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "Version") version = words[i + 1];
      if (words[i] == "Build") build = digits_or_zero(words[i + 1]);
    }
    const std::size_t dot = version.find('.');
    // "5.01" gives "5"; without a dot, dot is npos and the whole text is taken.
    const std::string head = version.substr(0, dot);
    // At most three digits keeps std::stoi within range. Otherwise major stays 0, which the
    // handlers treat like a 4.x server.
    if (all_digits(head) && head.size() < 4) major = std::stoi(head);
  }
  const std::vector<KeyValue> cap_pairs = item_pairs(caps);
  // A capability the server does not list counts as unsupported.
  auto supported = [&](std::initializer_list<std::string_view> parts) {
    std::optional<std::string> value = find_pair(cap_pairs, parts);
    return value && yes(*value);
  };
  return {{"version", version},
          {"major", major},
          {"build", build},
          {"ipsec", supported({"IPsec", "Supported"})},
          {"openvpn", supported({"OpenVPN Server Function", "Supported"})},
          {"sstp", supported({"SSTP", "Supported"})}};
}

Json parse_protocol_options(std::string_view output) {
  Json options = Json::array();
  for (const std::vector<std::string>& row : table_rows(output)) {
    // Checked before the cells are read by index; a row without an option name is of no use to the
    // caller.
    if (row.size() < 3 || row[0].empty()) continue;
    options.push_back({{"name", row[0]}, {"type", row[1]}, {"value", row[2]}});
  }
  return options;
}

Json parse_udp_ports(std::string_view output) {
  Json ports = Json::array();
  for (const auto& [key, value] : item_pairs(output)) {
    // The label is matched by the word "UDP" alone, and pairs without it are skipped so that their
    // digits are not taken for ports.
    if (key.find("UDP") == std::string::npos) continue;
    std::string number;
    // The added comma closes the last number. Characters other than digits and commas are ignored,
    // so "1194, 500" gives 1194 and 500.
    for (char c : value + ",") {
      if (c >= '0' && c <= '9') {
        number += c;
      } else if (c == ',') {
        // Five digits are enough for any port and keep std::stoi within range; longer numbers and
        // empty items are dropped.
        if (!number.empty() && number.size() <= 5) ports.push_back(std::stoi(number));
        number.clear();
      }
    }
  }
  return ports;
}

Json parse_listeners(std::string_view output) {
  Json listeners = Json::array();
  for (const std::vector<std::string>& row : table_rows(output)) {
    // The first cell looks like "TCP 443". The prefix is four characters long with its space, and
    // the rest has to be a number of at most five digits.
    if (row.size() < 2 || !row[0].starts_with("TCP ")) continue;
    const std::string port = std::string(trim(std::string_view(row[0]).substr(4)));
    if (!all_digits(port) || port.size() > 5) continue;
    // Only "Listening" counts as enabled. The status text is passed on as well, so a listener in
    // some other state can be told from one that was turned off.
    listeners.push_back(
        {{"port", std::stoi(port)}, {"enabled", row[1] == "Listening"}, {"status", row[1]}});
  }
  return listeners;
}

Json get_protocols(const Request&) {
  const Json build = build_facts();
  // Decides both which commands go into the script and how their outputs are read further down;
  // the two choices have to agree.
  const bool modern = build["major"].get<int>() >= 5;
  std::string script = "IPsecGet\n";
  if (modern)
    script += "ProtoOptionsGet OpenVPN\nProtoOptionsGet SSTP\nPortsUDPGet";
  else
    script += "OpenVpnGet\nSstpGet";
  const CommandResult read = run_or_fail(script);

  Json ipsec = {{"supported", build["ipsec"]}};
  // Without IPsec support the answer holds only "supported": false, so a client has to look at
  // that flag before the other fields.
  if (build["ipsec"] == true) {
    const auto pairs = item_pairs(command_text(read, "IPsecGet"));
    ipsec["l2tp"] = yes(find_pair(pairs, {"L2TP over IPsec"}).value_or(""));
    ipsec["l2tp_raw"] = yes(find_pair(pairs, {"Raw L2TP"}).value_or(""));
    ipsec["etherip"] = yes(find_pair(pairs, {"EtherIP"}).value_or(""));
    ipsec["psk"] = find_pair(pairs, {"Pre-Shared Key"}).value_or("");
    ipsec["default_hub"] = find_pair(pairs, {"Default Virtual Hub"}).value_or("");
  }

  // Describes OpenVPN or SSTP. The command texts passed in have to equal the script lines above,
  // because command_text uses them to find the output; the two ProtoOptionsGet lines differ only
  // in their argument.
  auto protocol = [&](bool supported, std::string_view modern_command,
                      std::string_view old_command) {
    Json answer = {{"supported", supported}};
    if (!supported) return answer;
    if (modern) {
      Json options = parse_protocol_options(command_text(read, modern_command));
      // Set beforehand so that the field exists even if the options hold no "Enabled" row.
      answer["enabled"] = false;
      for (const Json& option : options)
        if (option["name"] == "Enabled")
          answer["enabled"] = yes(option["value"].get<std::string>());
      answer["options"] = std::move(options);
    } else {
      const auto pairs = item_pairs(command_text(read, old_command));
      answer["enabled"] = yes(find_pair(pairs, {"Enabled"}).value_or(""));
    }
    return answer;
  };

  Json answer = {{"success", true}, {"build", build}, {"ipsec", std::move(ipsec)}};
  answer["openvpn"] = protocol(build["openvpn"] == true, "ProtoOptionsGet OpenVPN", "OpenVpnGet");
  answer["sstp"] = protocol(build["sstp"] == true, "ProtoOptionsGet SSTP", "SstpGet");
  // Null tells a client that the 4.x branch reads no UDP port list, as opposed to an empty list of
  // ports.
  answer["udp_ports"] = modern ? parse_udp_ports(command_text(read, "PortsUDPGet")) : Json(nullptr);
  return answer;
}

// The handler sends all five settings in one command, so a switch left out of the body is written
// as off and not left as it was. The empty defaults of the key and the hub are there to be refused
// by set_ipsec with its own message.
const BodyType IPSEC_SETTINGS{
    "IpsecSettings",
    {{"l2tp", "L2TP поверх IPsec", FieldType::kBoolean, Presence::kDefault, false},
     {"l2tp_raw", "L2TP без шифрования", FieldType::kBoolean, Presence::kDefault, false},
     {"etherip", "EtherIP / L2TPv3 поверх IPsec", FieldType::kBoolean, Presence::kDefault, false},
     {"psk", "Общий ключ (PSK)", FieldType::kText, Presence::kDefault, "", &kIpsecPsk},
     {"default_hub", "Хаб по умолчанию", FieldType::kText, Presence::kDefault, "",
      &kIpsecDefaultHub}}};

namespace {

// The server takes any key, but Windows' own L2TP client takes at most
// kWindowsPskLength characters and fails a longer one without saying why;
// "vpn" is the key the server starts with, known to everyone.
constexpr std::size_t kWindowsPskLength = 9;

// Gives null when there is nothing to say. Nine characters pass and ten get the warning. set_ipsec
// has by then limited the key to ASCII, so bytes and characters are the same count.
Json psk_warning(const std::string& psk) {
  if (psk == "vpn") return "Общий ключ «vpn» — ключ по умолчанию, его знает каждый: задайте свой";
  if (psk.size() > kWindowsPskLength)
    return "Общий ключ длиннее " + std::to_string(kWindowsPskLength) +
           " символов: сервер его примет, но встроенный клиент L2TP в Windows с ним не "
           "подключится";
  return nullptr;
}

}  // namespace

Json set_ipsec(const Request& request) {
  const BodyJson& body = request.body;
  const bool l2tp = body.at("l2tp").get<bool>();
  const bool raw = body.at("l2tp_raw").get<bool>();
  const bool etherip = body.at("etherip").get<bool>();
  const std::string psk = body.at("psk").get<std::string>();
  const std::string hub = body.at("default_hub").get<std::string>();
  if (psk.empty()) throw ApiError(400, "Общий ключ (PSK) обязателен");
  if (hub.empty()) throw ApiError(400, "Хаб по умолчанию обязателен");
  // Both values are written into the script below without quotes, so they are checked before
  // either run.
  check_script_value(psk, kIpsecPsk);
  check_script_value(hub, kIpsecDefaultHub);
  // IKE compares the key's bytes, and a client encodes what its user types
  // in its own way: only ASCII is the same on both ends.
  for (unsigned char c : psk)
    if (c < 0x20 || c > 0x7e)
      throw ApiError(400,
                     "Поле «Общий ключ (PSK)»: допускаются только латинские буквы, цифры и знаки "
                     "ASCII — ключ с другими символами клиенты L2TP не смогут ввести");
  // Only a warning: the key is still saved, and the text is added to the answer after the change
  // succeeds.
  const Json warning = psk_warning(psk);
  // The server takes a hub that does not exist and falls back to DEFAULT
  // without a word, so the hub is looked up first.
  run_or_fail("Hub " + hub, {Target::kHub, hub});
  auto yn = [](bool on) { return on ? "yes" : "no"; };
  // All settings go in one command, so they are not applied one by one.
  run_after_snapshot("Перед изменением L2TP/IPsec",
                     std::string("IPsecEnable /L2TP:") + yn(l2tp) + " /L2TPRAW:" + yn(raw) +
                         " /ETHERIP:" + yn(etherip) + " /PSK:" + psk + " /DEFAULTHUB:" + hub);
  return with_warning(changed("Настройки L2TP/IPsec сохранены"), warning);
}

void check_protocol_name(const std::string& name) {
  if (name != "openvpn" && name != "sstp") throw ApiError(404, "Неизвестный протокол");
}

const BodyType PROTOCOL_SWITCH{"ProtocolSwitch",
                               {{"enabled", "Включён", FieldType::kBoolean, Presence::kRequired}}};

// Expects a name that check_protocol_name accepts: each of the two is also a key of the build
// facts, and anything but "openvpn" is treated as SSTP below.
Json set_protocol_enabled(const Request& request) {
  const std::string& name = request.param("protocol");
  const bool on = request.body.at("enabled").get<bool>();
  const Json build = build_facts();
  // Refused before any change is sent, so an unsupported protocol does not reach the command
  // branches.
  if (build[name] != true) throw ApiError(409, "Этот протокол не поддерживается сервером");
  const bool openvpn = name == "openvpn";
  std::string script;
  if (build["major"].get<int>() >= 5) {
    script = std::string("ProtoOptionsSet ") + (openvpn ? "OpenVPN" : "SSTP") +
             " /NAME:Enabled /VALUE:" + (on ? "true" : "false");
  } else if (openvpn) {
    // The 4.x command sets the ports together with the switch; keep them.
    const auto pairs = item_pairs(command_text(run_or_fail("OpenVpnGet"), "OpenVpnGet"));
    std::string ports = find_pair(pairs, {"UDP"}).value_or("1194");
    // Keeps digits and commas only, since the ports go into the script as one argument: "1194,
    // 1195" becomes "1194,1195". If nothing is left, 1194 is used, OpenVPN's standard port.
    std::string compact;
    for (char c : ports)
      if ((c >= '0' && c <= '9') || c == ',') compact += c;
    script = std::string("OpenVpnEnable ") + (on ? "yes" : "no") +
             " /PORTS:" + (compact.empty() ? "1194" : compact);
  } else {
    script = std::string("SstpEnable ") + (on ? "yes" : "no");
  }
  run_after_snapshot(openvpn ? "Перед изменением OpenVPN" : "Перед изменением SSTP", script);
  return changed(std::string(openvpn ? "OpenVPN" : "SSTP") + (on ? " включён" : " выключен"));
}

const BodyType UDP_PORTS{"UdpPorts",
                         {{"ports", "Порты UDP", FieldType::kIntegerList, Presence::kRequired,
                           nullptr, nullptr, IntegerRange{kMinPort, kMaxPort}}}};

Json set_udp_ports(const Request& request) {
  const BodyJson& list = request.body.at("ports");
  if (list.empty() || list.size() > kMaxUdpPorts)
    throw ApiError(400, "Укажите от 1 до 32 портов UDP");
  // A repeated port is refused with its number rather than merged silently, so the saved list is
  // the one the user sent.
  std::set<std::int64_t> seen;
  std::string ports;
  for (const BodyJson& item : list) {
    const std::int64_t port = item.get<std::int64_t>();
    if (!seen.insert(port).second)
      throw ApiError(400, "Порт " + std::to_string(port) + " повторяется");
    // Joins the ports in the order given, without spaces: 1194 and 500 become "1194,500".
    ports += (ports.empty() ? "" : ",") + std::to_string(port);
  }
  run_after_snapshot("Перед изменением портов UDP", "PortsUDPSet " + ports);
  return changed("Порты UDP сохранены");
}

Json get_listeners(const Request&) {
  const CommandResult read = run_or_fail("ListenerList");
  Json listeners = parse_listeners(command_text(read, "ListenerList"));
  // A setting that is not a number of at most five digits gives 0, which no listener uses, so no
  // entry is marked as the panel's.
  const int panel_port =
      all_digits(SOFTETHER_PORT) && SOFTETHER_PORT.size() <= 5 ? std::stoi(SOFTETHER_PORT) : 0;
  for (Json& listener : listeners) listener["panel"] = listener["port"] == panel_port;
  return {{"success", true},
          {"listeners", std::move(listeners)},
          {"panel_port", panel_port},
          {"warning",
           "Интерфейс управления VPN-сервером отвечает на каждом TCP-порту из этого списка: "
           "пароль администратора можно подбирать через любой из них."}};
}

const BodyType LISTENER{"Listener",
                        {{"port", "TCP-порт", FieldType::kInteger, Presence::kRequired, nullptr,
                          nullptr, IntegerRange{kMinPort, kMaxPort}}}};

// The number comes from the body as an integer within the range LISTENER sets, so the script gets
// plain digits.
Json create_listener(const Request& request) {
  const std::string port = std::to_string(request.body.at("port").get<std::int64_t>());
  return change("ListenerCreate " + port, "Порт TCP " + port + " добавлен",
                {Target::kListener, "", port});
}

// Needs no refuse_panel_port: turning a port on cannot cut the panel off.
Json enable_listener(const Request& request) {
  const int port = port_param(request);
  return change("ListenerEnable " + std::to_string(port),
                "Порт TCP " + std::to_string(port) + " включён",
                {Target::kListener, "", std::to_string(port)});
}

Json disable_listener(const Request& request) {
  const int port = port_param(request);
  // Has to come before change, which runs the command at once.
  refuse_panel_port(port, "отключить");
  return change("ListenerDisable " + std::to_string(port),
                "Порт TCP " + std::to_string(port) + " отключён",
                {Target::kListener, "", std::to_string(port)});
}

Json delete_listener(const Request& request) {
  const int port = port_param(request);
  // Deleting would close the panel's way in just as disabling does, so the same refusal applies.
  refuse_panel_port(port, "удалить");
  return change("ListenerDelete " + std::to_string(port),
                "Порт TCP " + std::to_string(port) + " удалён",
                {Target::kListener, "", std::to_string(port)});
}
