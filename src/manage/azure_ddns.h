#pragma once

#include <string>
#include <string_view>

#include "bridge/body_types.h"
#include "bridge/command_result.h"
#include "core/request.h"

// Domain under which the VPN server's dynamic-DNS names are registered.
inline constexpr std::string_view DDNS_DOMAIN_SUFFIX = ".softether.net";
// Domain under which the VPN Azure relay names are reached.
inline constexpr std::string_view AZURE_DOMAIN_SUFFIX = ".vpnazure.net";

// Readers of the VPN Azure and dynamic-DNS outputs. Pure, thread-safe, never
// fail.

// `full_name` with every occurrence of DDNS_DOMAIN_SUFFIX removed, wherever it
// stands.
std::string strip_ddns_suffix(std::string_view full_name);

// The answer of get_azure_status: {success: true, enabled, full_hostname,
// hostname, status, connected} from the "VpnAzureGetStatus" run `azure` and the
// "DynamicDnsGetStatus" run `ddns`, each read only when its exit code is 0.
// The relay name is the dynamic-DNS name under AZURE_DOMAIN_SUFFIX, filled in
// only when the printed full name holds DDNS_DOMAIN_SUFFIX. `connected` is
// what the tool prints for "Connection to VPN Azure Cloud Server is
// Established" (false when it prints nothing).
Json read_azure_status(const CommandResult& azure, const CommandResult& ddns);

// True when `text` is an IPv4 address in dotted decimal: four numbers of one
// to three digits, each at most 255.
bool is_ipv4_address(std::string_view text);

// The answer of get_ddns_status: {success: true, enabled: true, hostname,
// full_hostname, status: "Active", ip_address, ip_error} from a
// "DynamicDnsGetStatus" run, read only when its exit code is 0. The tool
// prints a failure text in place of the address when it cannot reach the
// dynamic-DNS service; only a printed IPv4 address replaces the "-", and such
// a text becomes ip_error ("Нет связи с сервером DDNS" for a failed
// connection, else as printed; "" when there is none).
Json read_ddns_status(const CommandResult& ddns);

// The current dynamic-DNS host name printed in a "DynamicDnsGetStatus" output,
// without its domain; "" when no printed full name holds DDNS_DOMAIN_SUFFIX.
std::string read_current_ddns_hostname(std::string_view output);

// GET /api/softether/azure. A failed "VpnAzureGetStatus" run fails the
// request (tool_failure); the dynamic-DNS run only adds the name.
Json get_azure_status(const Request& request);
// GET /api/softether/ddns. A failed run fails the request (tool_failure).
Json get_ddns_status(const Request& request);

// POST /api/softether/azure/enable and /disable: {success: true, message} when
// the run's output holds the success marker, else tool_failure.
Json enable_azure(const Request& request);
Json disable_azure(const Request& request);

// The body of check_ddns_hostname and set_ddns_hostname.
extern const BodyType DDNS_SETTINGS;

// POST /api/softether/ddns/check_hostname, body DDNSSettings: {success,
// available, message}. A trimmed name other than 3 to 31 Latin letters,
// digits and hyphens is answered (success false) before anything runs; else the name passes
// check_script_value as kDdnsHostname (400). Tests the name by assigning it to the VPN server and,
// when a current name was read, assigning that one again afterwards. The name
// is taken only when the tool says so ("already used"); any other failure of
// the assignment, the dynamic-DNS service out of reach included, fails the
// request (tool_failure: 502 "Нет связи с сервером DDNS").
Json check_ddns_hostname(const Request& request);

// POST /api/softether/ddns/set_hostname, body DDNSSettings: assigns the
// trimmed name (400 naming the rule for any other than 3 to 31 Latin
// letters, digits and hyphens, then check_script_value as kDdnsHostname, 400) and answers
// {success: true, message, full_hostname}; tool_failure when the success
// marker is missing.
Json set_ddns_hostname(const Request& request);
