#include "manage/azure_ddns.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/run_scope.h"
#include "bridge/script_values.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/tool_run.h"

namespace {

constexpr std::string_view kFullNameKey = "Assigned Dynamic DNS Hostname (Full)";

bool is_yes(const std::string& value) {
  const std::string lower = to_lower(value);
  return lower == "yes" || lower == "true";
}

std::string with_ddns_suffix(std::string_view name) {
  return std::string(name) + std::string(DDNS_DOMAIN_SUFFIX);
}

// The host name of a request body, trimmed.
std::string body_hostname(const Request& request) {
  return std::string(trim(request.body.at("hostname").get<std::string>()));
}

constexpr const char* kDdnsNameRule =
    "Поле «Имя хоста»: от 3 до 31 символа, только латинские буквы, цифры и дефис";

// The names the DDNS service assigns; any other the server refuses only after
// a round trip to it, and out of length the tool prompts for another name and
// takes the next line of input as its answer.
bool is_ddns_name(std::string_view hostname) {
  if (hostname.size() < 3 || hostname.size() > 31) return false;
  for (char c : hostname)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

}  // namespace

std::string strip_ddns_suffix(std::string_view full_name) {
  std::string name;
  for (std::size_t at = 0;;) {
    std::size_t found = full_name.find(DDNS_DOMAIN_SUFFIX, at);
    name.append(full_name.substr(at, found - at));
    if (found == std::string_view::npos) return name;
    at = found + DDNS_DOMAIN_SUFFIX.size();
  }
}

bool is_ipv4_address(std::string_view text) {
  for (int parts = 1;; ++parts) {
    std::size_t dot = std::min(text.find('.'), text.size());
    std::string_view part = text.substr(0, dot);
    if (part.size() > 3 || !all_digits(part) || digits_or_zero(part) > 255) return false;
    if (parts == 4 || dot == text.size()) return parts == 4 && dot == text.size();
    text.remove_prefix(dot + 1);
  }
}

Json read_azure_status(const CommandResult& azure, const CommandResult& ddns) {
  bool enabled = false;
  bool connected = false;
  std::string hostname;
  std::string full_hostname;
  if (azure.code == 0) {
    for (const auto& [key, value] : item_pairs(azure.stdout_text)) {
      if (key == "VPN Azure Function is Enabled")
        enabled = is_yes(value);
      else if (key == "Connection to VPN Azure Cloud Server is Established")
        connected = is_yes(value);
    }
  }
  if (ddns.code == 0) {
    for (const auto& [key, value] : item_pairs(ddns.stdout_text)) {
      if (key != kFullNameKey || !contains(value, DDNS_DOMAIN_SUFFIX)) continue;
      hostname = strip_ddns_suffix(value);
      full_hostname = hostname + std::string(AZURE_DOMAIN_SUFFIX);
    }
  }
  return {{"success", true},
          {"enabled", enabled},
          {"full_hostname", std::move(full_hostname)},
          {"hostname", std::move(hostname)},
          {"status", enabled ? "Enabled" : "Disabled"},
          {"connected", connected}};
}

Json read_ddns_status(const CommandResult& ddns) {
  std::string hostname;
  std::string full_hostname;
  std::string ip_address = "-";
  std::string ip_error;
  if (ddns.code == 0) {
    for (auto& [key, value] : item_pairs(ddns.stdout_text)) {
      if (key == kFullNameKey) {
        hostname = contains(value, DDNS_DOMAIN_SUFFIX) ? strip_ddns_suffix(value) : value;
        full_hostname = std::move(value);
      } else if (key == "Global IPv4 Address") {
        if (is_ipv4_address(value)) {
          ip_address = std::move(value);
          ip_error.clear();
        } else if (ip_address != "-") {
          // An address printed before stands.
        } else if (contains(value, "Connection to the server failed")) {
          ip_error = "Нет связи с сервером DDNS";
        } else if (value != "(None)" && value != "-") {
          ip_error = std::move(value);
        }
      }
    }
  }
  return {{"success", true},      {"enabled", true},
          {"hostname", hostname}, {"full_hostname", full_hostname},
          {"status", "Active"},   {"ip_address", ip_address},
          {"ip_error", ip_error}};
}

std::string read_current_ddns_hostname(std::string_view output) {
  std::string current;
  for (const auto& [key, value] : item_pairs(output))
    if (key == kFullNameKey && contains(value, DDNS_DOMAIN_SUFFIX))
      current = strip_ddns_suffix(value);
  return current;
}

Json get_azure_status(const Request&) {
  CommandResult azure = run_or_fail("VpnAzureGetStatus");
  CommandResult ddns = run_as_admin("DynamicDnsGetStatus");
  return read_azure_status(azure, ddns);
}

Json get_ddns_status(const Request&) {
  return read_ddns_status(run_or_fail("DynamicDnsGetStatus", {Target::kDdns}));
}

// The changes wait on the network: the server reaches the VPN Azure or DDNS
// service before it answers.

Json enable_azure(const Request&) {
  HeavyRunScope heavy;
  return change("VpnAzureSetEnable yes", "VPN Azure включён");
}

Json disable_azure(const Request&) {
  HeavyRunScope heavy;
  return change("VpnAzureSetEnable no", "VPN Azure выключен");
}

const BodyType DDNS_SETTINGS{
    "DDNSSettings",
    {{"hostname", "Имя хоста", FieldType::kText, Presence::kRequired, nullptr, &kDdnsHostname},
     {"enabled", "Включено", FieldType::kBoolean, Presence::kDefault, true}}};

Json check_ddns_hostname(const Request& request) {
  const std::string hostname = body_hostname(request);
  if (!is_ddns_name(hostname))
    return {{"success", false}, {"available", false}, {"message", kDdnsNameRule}};
  check_script_value(hostname, kDdnsHostname);
  HeavyRunScope heavy;

  // The status is read whatever the exit code: a name printed before a failure
  // is still the one to give back.
  const std::string current =
      read_current_ddns_hostname(run_as_admin("DynamicDnsGetStatus").stdout_text);
  const std::string full_name = with_ddns_suffix(hostname);
  if (current == hostname)
    return {{"success", true},
            {"available", true},
            {"message", "Это ваше текущее имя хоста: " + full_name}};

  // The server offers no lookup: a name is free when it can be assigned.
  const std::string assign = "DynamicDnsSetHostname " + hostname;
  const CommandResult assigned = run_as_admin(assign);
  if (!every_command_succeeded(assign, assigned)) {
    if (contains(to_lower(assigned.stdout_text), "already"))
      return {
          {"success", true}, {"available", false}, {"message", "Имя " + full_name + " уже занято"}};
    throw tool_failure(assigned, {Target::kDdns});
  }
  // The previous name comes from the server's own output and goes back
  // unchanged.
  if (!current.empty()) run_as_admin("DynamicDnsSetHostname " + current);
  return {{"success", true}, {"available", true}, {"message", "Имя " + full_name + " свободно!"}};
}

Json set_ddns_hostname(const Request& request) {
  const std::string hostname = body_hostname(request);
  if (!is_ddns_name(hostname)) throw ApiError(400, kDdnsNameRule);
  check_script_value(hostname, kDdnsHostname);
  HeavyRunScope heavy;
  Json answer = change("DynamicDnsSetHostname " + hostname,
                       "Имя DDNS изменено на " + with_ddns_suffix(hostname), {Target::kDdns});
  answer["full_hostname"] = with_ddns_suffix(hostname);
  return answer;
}
