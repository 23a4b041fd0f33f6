#pragma once

#include <chrono>
#include <string>

// The VPN server's own service, through the platform's service manager. Each
// call waits at most `timeout`, gives an empty text on success and otherwise
// why not, and never throws. Thread-safe.
// Linux: "systemctl stop|start softether-vpnserver" (systemctl found through
// PATH, its outputs discarded); success is systemctl running to its end,
// whatever its verdict.
// Windows: the service SEVPNSERVER (or, where only the Developer Edition is
// installed, SEVPNSERVERDEV) through the service control manager; success is
// the service reaching the stopped or the running state.
std::string stop_vpn_service(std::chrono::seconds timeout);
std::string start_vpn_service(std::chrono::seconds timeout);
