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

// What the panel sets in a client profile beyond the sample's own lines.
struct ProfileSettings {
  std::string host;
  int port = 0;
  std::string proto;  // "udp" or "tcp"
  // Named in the profile's first line.
  std::string sign_in_name;
  // The common name of the server's certificate, which the client checks
  // ("verify-x509-name"); empty when it is unknown or cannot be written.
  std::string server_name;
  // Whether the server's certificate passes "remote-cert-tls server" (see
  // CertificateFacts::tls_server).
  bool tls_server = false;
  // The certificates the client is to trust (PEM), in place of the sample's
  // <ca>; empty: the sample's. The sample holds the server's own
  // certificate, which a client trusts only when it signs itself.
  std::string ca_pem;
};

// The client profile made of `sample`, the remote-access .ovpn that
// OpenVpnMakeConfig writes: a first comment line naming the user name to sign
// in with, then the sample's settings without its comments and empty lines
// (its text asks a person to review the file), with "remote" and "proto" set
// from `settings`, the sample's cipher added to "data-ciphers" and the
// server's certificate checked beyond the pinned <ca> (or the one given). OpenVPN 2.5 and later
// use only the data ciphers named there, and the server offers no other
// than its own, so without it they sign in and then give up. The QR code
// holds the same text. Pure.
std::string client_profile(std::string_view sample, const ProfileSettings& settings);

// GET /api/softether/hubs/{hub_name}/users/{username}/connection-pack:
// {success, pack {public_host, public_host_source ("ddns", "setting" or
// null), softether, openvpn, l2tp, sstp, dhcp}}, each protocol {enabled,
// ...}; QR codes as SVG texts; openvpn's warning (else null) says when the
// profile cannot check a server whose certificate a CA issued, for want of
// the CA's root (see stored_issuers). dhcp is {secure_nat, local_bridge, warning}:
// OpenVPN and L2TP clients get their address by DHCP in the hub, so without
// SecureNAT's DHCP or a local bridge the warning (else null) says that they
// will sign in and be dropped. 404 when the user does not exist.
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
