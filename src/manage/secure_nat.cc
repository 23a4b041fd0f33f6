#include "manage/secure_nat.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/command_runner.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"

namespace {

// Each is read on its own: one that fails must not keep the rest from being
// read.
const std::vector<std::string> kReadCommands = {"StatusGet", "SecureNatHostGet",   "DhcpGet",
                                                "NatGet",    "SecureNatStatusGet", "DhcpTable",
                                                "NatTable",  "BridgeList"};
constexpr std::size_t kMaxRoutes = 64;
constexpr ScriptValue kPushRoutes{"Маршруты для клиентов", 4000, Quoting::kQuoted, true};
constexpr ScriptValue kDomainName{"Доменное имя", 64, Quoting::kBare, true};

// The tool prints "None" for an empty setting.
std::string setting_text(const Json& record, const char* key) {
  std::string text = text_of(record, key);
  return text == "None" ? "" : text;
}

// What `command` printed when it succeeded; a reading that failed stands
// for nothing.
std::string section_text(const CommandResult& read, std::string_view command) {
  return command_succeeded(read, command) ? command_text(read, command) : std::string();
}

// "Source Host Name" -> "source_host_name".
std::string snake(std::string_view key) {
  std::string name;
  for (char c : key) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    else if (!name.empty() && name.back() != '_')
      name.push_back('_');
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

Json snake_records(const std::string& text) {
  Json records = Json::array();
  for (const Json& record : item_records(text, "ID")) {
    Json row = Json::object();
    for (const auto& [key, value] : record.items()) row[snake(key)] = value;
    records.push_back(std::move(row));
  }
  return records;
}

Json done(std::string message) { return {{"success", true}, {"message", std::move(message)}}; }

std::uint32_t required_mask(const BodyJson& body, const char* key, const char* label) {
  std::uint32_t mask = ipv4_value(body.at(key).get<std::string>(), label);
  if (!is_network_mask(mask) || mask == 0)
    throw ApiError(400,
                   "Поле «" + std::string(label) + "»: ожидается маска подсети вида 255.255.255.0");
  return mask;
}

std::string optional_address(const BodyJson& body, const char* key, const char* label) {
  const std::string& text = body.at(key).get_ref<const std::string&>();
  return text.empty() ? "none" : ipv4_text(ipv4_value(text, label));
}

// "192.168.50.0/255.255.255.0/10.77.0.1, ..." checked entry by entry and
// given back in the tool's form, or "none".
std::string push_routes(const BodyJson& body) {
  const std::string& text = body.at("push_routes").get_ref<const std::string&>();
  check_script_value(text, kPushRoutes);
  if (trim(text).empty()) return "none";
  std::string routes;
  std::size_t count = 0;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find(',', at), text.size());
    std::string entry(trim(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    if (entry.empty()) continue;
    std::size_t first = entry.find('/');
    std::size_t second = first == std::string::npos ? first : entry.find('/', first + 1);
    std::optional<std::uint32_t> network, mask, gateway;
    if (second != std::string::npos) {
      network = parse_ipv4(entry.substr(0, first));
      mask = parse_ipv4(entry.substr(first + 1, second - first - 1));
      gateway = parse_ipv4(entry.substr(second + 1));
    }
    if (!network || !mask || !gateway || !is_network_mask(*mask))
      throw ApiError(400,
                     "Поле «Маршруты для клиентов»: каждая запись вида сеть/маска/шлюз, например "
                     "192.168.50.0/255.255.255.0/10.77.0.1");
    if (++count > kMaxRoutes)
      throw ApiError(400, "Поле «Маршруты для клиентов»: не больше 64 записей");
    if (!routes.empty()) routes += ", ";
    routes += ipv4_text(*network) + "/" + ipv4_text(*mask) + "/" + ipv4_text(*gateway);
  }
  return routes.empty() ? "none" : "\"" + routes + "\"";
}

}  // namespace

Json secure_nat_record(std::string_view hub, const CommandResult& sections) {
  Json status = item_object(section_text(sections, "StatusGet"));
  Json host = item_object(section_text(sections, "SecureNatHostGet"));
  Json dhcp = item_object(section_text(sections, "DhcpGet"));
  Json nat = item_object(section_text(sections, "NatGet"));
  Json nat_status = item_object(section_text(sections, "SecureNatStatusGet"));
  bool bridged = false;
  for (const auto& row : table_rows(section_text(sections, "BridgeList")))
    if (row.size() > 1 && to_lower(row[1]) == to_lower(hub)) bridged = true;
  return {{"enabled", setting_text(status, "SecureNAT") == "Enabled"},
          {"host",
           {{"mac", setting_text(host, "MAC Address")},
            {"ip", setting_text(host, "IP Address")},
            {"mask", setting_text(host, "Subnet Mask")}}},
          {"dhcp",
           {{"enabled", setting_text(dhcp, "Use Virtual DHCP Function") == "Yes"},
            {"start", setting_text(dhcp, "Start Distribution Address Band")},
            {"end", setting_text(dhcp, "End Distribution Address Band")},
            {"mask", setting_text(dhcp, "Subnet Mask")},
            {"lease_seconds", number_of(dhcp, "Lease Limit (Seconds)")},
            {"gateway", setting_text(dhcp, "Default Gateway Address")},
            {"dns", setting_text(dhcp, "DNS Server Address 1")},
            {"dns2", setting_text(dhcp, "DNS Server Address 2")},
            {"domain", setting_text(dhcp, "Domain Name")},
            {"log", setting_text(dhcp, "Save NAT and DHCP Operation Log") == "Yes"},
            {"push_routes", setting_text(dhcp, "Static Routing Table to Push")}}},
          {"nat",
           {{"enabled", setting_text(nat, "Use Virtual NAT Function") == "Yes"},
            {"mtu", number_of(nat, "MTU Value")},
            {"tcp_timeout", number_of(nat, "TCP Session Timeout (Seconds)")},
            {"udp_timeout", number_of(nat, "UDP Session Timeout (Seconds)")},
            {"log", setting_text(nat, "Save NAT and DHCP Operation Log") == "Yes"}}},
          {"status",
           {{"tcp_sessions", number_of(nat_status, "NAT TCP/IP Sessions")},
            {"udp_sessions", number_of(nat_status, "NAT UDP/IP Sessions")},
            {"icmp_sessions", number_of(nat_status, "NAT ICMP Sessions")},
            {"dns_sessions", number_of(nat_status, "NAT DNS Sessions")},
            {"dhcp_clients", number_of(nat_status, "Allocated DHCP Clients")}}},
          {"leases", snake_records(section_text(sections, "DhcpTable"))},
          {"nat_sessions", snake_records(section_text(sections, "NatTable"))},
          {"local_bridge", bridged}};
}

Json get_secure_nat(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const CommandResult result = run_each_on_hub(hub, kReadCommands);
  if (!command_succeeded(result, "Hub")) throw tool_failure(result, {Target::kHub, hub});
  return {{"success", true}, {"secure_nat", secure_nat_record(hub, result)}};
}

Json enable_secure_nat(const Request& request) {
  const std::string& hub = request.param("hub_name");
  run_or_fail(hub_script(hub, "SecureNatEnable"), {Target::kHub, hub});
  return done("SecureNAT на хабе " + hub + " включён");
}

Json disable_secure_nat(const Request& request) {
  const std::string& hub = request.param("hub_name");
  run_or_fail(hub_script(hub, "SecureNatDisable"), {Target::kHub, hub});
  return done("SecureNAT на хабе " + hub + " выключен");
}

const BodyType SECURE_NAT_HOST{
    "SecureNatHost",
    {{"ip", "IP-адрес виртуального узла", FieldType::kText, Presence::kRequired},
     {"mask", "Маска подсети виртуального узла", FieldType::kText, Presence::kRequired}}};

Json set_secure_nat_host(const Request& request) {
  const std::string& hub = request.param("hub_name");
  std::uint32_t ip =
      ipv4_value(request.body.at("ip").get<std::string>(), "IP-адрес виртуального узла");
  std::uint32_t mask = required_mask(request.body, "mask", "Маска подсети виртуального узла");
  run_or_fail(hub_script(hub, "SecureNatHostSet /MAC:none /IP:" + ipv4_text(ip) +
                                  " /MASK:" + ipv4_text(mask)),
              {Target::kHub, hub});
  return done("Виртуальный узел SecureNAT изменён");
}

const BodyType DHCP_SETTINGS{
    "DhcpSettings",
    {{"enabled", "Виртуальный DHCP", FieldType::kBoolean, Presence::kOptional},
     {"start", "Начало диапазона", FieldType::kText, Presence::kRequired},
     {"end", "Конец диапазона", FieldType::kText, Presence::kRequired},
     {"mask", "Маска подсети", FieldType::kText, Presence::kRequired},
     {"gateway", "Шлюз", FieldType::kText, Presence::kDefault, ""},
     {"dns", "DNS-сервер", FieldType::kText, Presence::kDefault, ""},
     {"dns2", "Второй DNS-сервер", FieldType::kText, Presence::kDefault, ""},
     {"lease_seconds", "Срок аренды", FieldType::kInteger, Presence::kDefault, 7200, nullptr,
      IntegerRange{60, 2147483647}},
     {"domain", "Доменное имя", FieldType::kText, Presence::kDefault, "", &kDomainName},
     {"log", "Журнал NAT и DHCP", FieldType::kBoolean, Presence::kDefault, true},
     {"push_routes", "Маршруты для клиентов", FieldType::kText, Presence::kDefault, "",
      &kPushRoutes}}};

Json set_secure_nat_dhcp(const Request& request) {
  const std::string& hub = request.param("hub_name");
  const BodyJson& body = request.body;
  std::optional<bool> enabled;
  if (body.contains("enabled")) enabled = body.at("enabled").get<bool>();
  std::uint32_t start = ipv4_value(body.at("start").get<std::string>(), "Начало диапазона");
  std::uint32_t end = ipv4_value(body.at("end").get<std::string>(), "Конец диапазона");
  std::uint32_t mask = required_mask(body, "mask", "Маска подсети");
  if (start > end) throw ApiError(400, "Диапазон: начало больше конца");
  std::string gateway = optional_address(body, "gateway", "Шлюз");
  // Clients take the gateway only when they can reach it on their own subnet.
  if (gateway != "none" && (ipv4_value(gateway, "Шлюз") & mask) != (start & mask))
    throw ApiError(400, "Поле «Шлюз»: адрес " + gateway +
                            " лежит вне подсети раздаваемых адресов " + ipv4_text(start & mask) +
                            "/" + ipv4_text(mask));
  std::string dns = optional_address(body, "dns", "DNS-сервер");
  std::string dns2 = optional_address(body, "dns2", "Второй DNS-сервер");
  std::uint64_t lease = body.at("lease_seconds").get<std::uint64_t>();
  std::string domain = body.at("domain").get<std::string>();
  check_script_value(domain, kDomainName);
  bool log = body.at("log").get<bool>();
  std::string routes = push_routes(body);

  const CommandResult read = run_or_fail(hub_script(hub, "SecureNatHostGet"), {Target::kHub, hub});
  Json host = item_object(command_text(read, "SecureNatHostGet"));
  std::optional<std::uint32_t> host_ip = parse_ipv4(setting_text(host, "IP Address"));
  std::optional<std::uint32_t> host_mask = parse_ipv4(setting_text(host, "Subnet Mask"));
  if (host_ip && host_mask) {
    std::uint32_t subnet = *host_ip & *host_mask;
    if ((start & *host_mask) != subnet || (end & *host_mask) != subnet)
      throw ApiError(422, "Диапазон должен лежать в подсети виртуального узла " +
                              ipv4_text(subnet) + "/" + ipv4_text(*host_mask));
  }
  // The server would hand the virtual host's own address to a client.
  if (host_ip && start <= *host_ip && *host_ip <= end)
    throw ApiError(400, "Диапазон " + ipv4_text(start) + "–" + ipv4_text(end) +
                            " включает адрес виртуального узла " + ipv4_text(*host_ip) +
                            ": начните диапазон после него или закончите до него");
  std::string commands;
  if (enabled) commands += *enabled ? "DhcpEnable\n" : "DhcpDisable\n";
  commands += "DhcpSet /START:" + ipv4_text(start) + " /END:" + ipv4_text(end) +
              " /MASK:" + ipv4_text(mask) + " /EXPIRE:" + std::to_string(lease) +
              " /GW:" + gateway + " /DNS:" + dns + " /DNS2:" + dns2 +
              " /DOMAIN:" + (domain.empty() ? "none" : domain) + " /LOG:" + (log ? "yes" : "no") +
              " /PUSHROUTE:" + routes;
  run_or_fail(hub_script(hub, commands), {Target::kHub, hub});
  return done("Настройки DHCP SecureNAT сохранены");
}
