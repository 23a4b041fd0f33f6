#pragma once

#include <chrono>
#include <string>

// The VPN server's own service, through the platform's service manager
// (Linux: "systemctl stop|start softether-vpnserver", systemctl found through
// PATH, its outputs discarded). Each call waits at most `timeout` and gives
// why the request did not run to its end: empty when it did, whatever the
// manager's verdict. Never throws. Thread-safe.
std::string stop_vpn_service(std::chrono::seconds timeout);
std::string start_vpn_service(std::chrono::seconds timeout);
