#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"

// The VPN server's figures in the Prometheus text format, for GET /metrics.

// What one scrape reads, already split: the output of "ServerStatusGet" and
// "HubList", and the sections of the second run, which selects each hub in
// turn ("Hub X") for "UserList", "CascadeList" and "StatusGet". Pure; gives the metric lines
// (tarnwick_vpn_*), with tarnwick_vpn_up 0 and nothing else when
// `server_status` is empty.
std::string format_server_metrics(std::string_view server_status, std::string_view hub_list,
                                  const std::vector<CommandOutput>& per_hub);

// Reads the server in two runs of the tool, whatever the number of hubs and
// users, and formats them; a server that does not answer gives
// tarnwick_vpn_up 0. Never throws.
std::string scrape_server_metrics();
