#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading X.509 certificates and matching private keys: OpenSSL on POSIX, the
// system's CryptoAPI on Windows. Thread-safe.

struct CertificateFacts {
  // Distinguished names in RFC 2253 order and form ("CN=a,O=b").
  std::string subject;
  std::string issuer;
  std::string common_name;
  // Unix times; nullopt when the certificate's time cannot be read.
  std::optional<long long> not_before;
  std::optional<long long> not_after;
  // Upper-case hexadecimal, without leading zeros.
  std::string serial;
  // Digests of the DER encoding.
  std::vector<unsigned char> sha256;
  std::vector<unsigned char> sha1;
  // Whether its public key is RSA: the VPN server takes no other kind.
  bool rsa_key = false;
  // Whether OpenVPN's "remote-cert-tls server" accepts it: it has a key usage
  // extension and an extended key usage naming TLS server authentication.
  bool tls_server = false;
};

// The facts of the first certificate in `data`, PEM or DER; nullopt when it
// holds none.
std::optional<CertificateFacts> read_certificate_facts(std::string_view data);

// Whether `cert_pem` holds a certificate in PEM.
bool is_pem_certificate(std::string_view cert_pem);

enum class KeyMatch { kUnreadable, kDiffers, kMatches };

// Whether the unencrypted PEM private key `key_pem` belongs to the PEM
// certificate `cert_pem` (which is_pem_certificate accepted); an encrypted key
// is unreadable, never prompted for.
KeyMatch match_private_key(std::string_view cert_pem, std::string_view key_pem);
