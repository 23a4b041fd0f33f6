#pragma once

#include <string_view>

#include "host/request.h"

// Domain under which the VPN server's dynamic-DNS names are registered.
inline constexpr std::string_view DDNS_DOMAIN_SUFFIX = ".softether.net";
// Domain under which the VPN Azure relay names are reached.
inline constexpr std::string_view AZURE_DOMAIN_SUFFIX = ".vpnazure.net";

Json get_azure_status(const Request& request);
Json enable_azure(const Request& request);
Json disable_azure(const Request& request);
Json get_ddns_status(const Request& request);
Json check_ddns_hostname(const Request& request);
Json set_ddns_hostname(const Request& request);
