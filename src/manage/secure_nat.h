#pragma once

#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/request.h"
#include "manage/tool_reading.h"

// SecureNAT: the hub's virtual NAT and DHCP server.

// The whole SecureNAT state from the sections of one run of StatusGet,
// SecureNatHostGet, DhcpGet, NatGet, SecureNatStatusGet, DhcpTable, NatTable
// and BridgeList for `hub`: {enabled, host {mac, ip, mask}, dhcp {enabled,
// start, end, mask, lease_seconds, gateway, dns, dns2, domain, log,
// push_routes}, nat {enabled, mtu, tcp_timeout, udp_timeout, log}, status
// {...}, leases, nat_sessions, local_bridge}. "None" reads as "". Pure.
Json secure_nat_record(std::string_view hub, const std::vector<ToolSection>& sections);

// GET /api/softether/hubs/{hub_name}/securenat: {success, secure_nat}.
Json get_secure_nat(const Request& request);
// POST /api/softether/hubs/{hub_name}/securenat/enable and /disable.
Json enable_secure_nat(const Request& request);
Json disable_secure_nat(const Request& request);
// The body of set_secure_nat_host.
extern const BodyType SECURE_NAT_HOST;

// PUT /api/softether/hubs/{hub_name}/securenat/host, body {ip, mask}: the
// virtual host's address (its MAC stays as the server chose it).
Json set_secure_nat_host(const Request& request);
// The body of set_secure_nat_dhcp: the addresses are dotted IPv4 texts, an
// empty gateway or DNS server for none.
extern const BodyType DHCP_SETTINGS;

// PUT /api/softether/hubs/{hub_name}/securenat/dhcp, body {enabled, start,
// end, mask, gateway, dns, dns2, domain, lease_seconds, log, push_routes}.
// The range must lie in the virtual host's subnet (read first): the tool
// re-prompts on a value it refuses, so every value is checked here.
Json set_secure_nat_dhcp(const Request& request);
