#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/body_types.h"
#include "core/request.h"

// The connection pack: everything a user needs to connect, one page for
// every protocol the server has on.

// The remote-access profile among the files of the ZIP at `zip_path` that
// OpenVpnMakeConfig writes (the file whose name ends in
// "_openvpn_remote_access_l3.ovpn"); nullopt when the archive cannot be read
// or holds none. Thread-safe.
std::optional<std::string> read_remote_access_profile(const std::string& zip_path);

// `profile` with its "remote" line set to "remote {host} {port}" and its
// "proto" line to "proto {proto}" (a line is added when there was none), and
// a comment line naming the user name to sign in with. Pure.
std::string rewrite_profile(std::string_view profile, std::string_view host, int port,
                            std::string_view proto, std::string_view sign_in_name);

// `profile` without comment lines (";" or "#") and empty lines, small enough
// for a QR code. Pure.
std::string compact_profile(std::string_view profile);

// GET /api/softether/hubs/{hub_name}/users/{username}/connection-pack:
// {success, pack {public_host, public_host_source ("ddns", "setting" or
// null), softether, openvpn, l2tp, sstp}}, each protocol {enabled, ...}; QR
// codes as SVG texts. 404 when the user does not exist.
Json get_connection_pack(const Request& request);

// GET /api/softether/hubs/{hub_name}/users/{username}/openvpn-profile:
// {success, filename, content}: the remote-access .ovpn with the public name.
// 409 when OpenVPN is off or no public name is known.
Json get_openvpn_profile(const Request& request);

// GET/PUT /api/softether/connection-settings, body {public_host}: the
// server's public address the pack uses when no dynamic DNS name is
// assigned; "" clears it. Stored beside the credential file.
Json get_connection_settings(const Request& request);
// The body of set_connection_settings.
extern const BodyType CONNECTION_SETTINGS;

Json set_connection_settings(const Request& request);
