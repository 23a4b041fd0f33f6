#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/request.h"

// The server's own certificate, which SSTP and OpenVPN clients check.

// What a certificate says: {subject, issuer, common_name, not_before,
// not_after (ISO 8601, UTC), days_left (negative once it has expired),
// expired, serial, sha256, sha1 (colon-separated upper-case hex)}; nullopt
// when `data` is neither a PEM nor a DER certificate. `now_seconds` (Unix
// time) gives days_left and expired. Pure.
std::optional<Json> describe_certificate(std::string_view data, long long now_seconds);

// Why `cert_pem` and `key_pem` cannot be loaded into the server at
// `now_seconds`: `cert_pem` is not one or more PEM certificates (the
// server's first, then intermediates), the server's has expired or has no
// RSA key (the only kind the server takes), `key_pem` is not one PEM
// private key or does not belong to the certificate; nullopt when they can.
// Pure.
std::optional<std::string> certificate_pair_problem(std::string_view cert_pem,
                                                    std::string_view key_pem,
                                                    long long now_seconds);

// The certificates that issued the server's own, as the last import brought
// them after it (the tool keeps none of them, so the panel keeps them beside
// the credential file), while the server's certificate is still the one
// imported then.
struct IssuerChain {
  // PEM blocks, each ending in a line feed; empty when there are none.
  std::string pem;
  // Whether the last of them signs itself: a root that a client can trust.
  bool reaches_root = false;
};

// The chain kept for the server's certificate whose SHA-256 digest is
// `server_sha256`; empty when none is kept for it. Thread-safe.
IssuerChain stored_issuers(const std::vector<unsigned char>& server_sha256);

// GET /api/softether/server-cert: {success, certificate, expires_soon}
// (expires_soon: at most 30 days left, or expired).
Json get_server_cert(const Request& request);
// The body of regenerate_server_cert.
extern const BodyType CERT_REGENERATION;

// POST /api/softether/server-cert/regenerate {common_name}: a new self-signed
// certificate; the kept issuers are forgotten. Takes a snapshot first.
Json regenerate_server_cert(const Request& request);
// The body of import_server_cert.
extern const BodyType CERT_IMPORT;

// POST /api/softether/server-cert {certificate, private_key}: both PEM,
// checked before they reach the tool (certificate_pair_problem, 400). The
// tool gets the server's certificate alone; the issuers after it are kept
// for the OpenVPN profiles (stored_issuers), and the answer says what became
// of them. Takes a snapshot first.
Json import_server_cert(const Request& request);
