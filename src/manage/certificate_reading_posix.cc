#include "manage/certificate_reading.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <memory>

#include "core/clock.h"
#include "core/text.h"

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Bio memory_bio(std::string_view data) {
  return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

Cert read_pem(std::string_view data) {
  Bio pem = memory_bio(data);
  return Cert(pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr);
}

Cert read_any(std::string_view data) {
  if (Cert cert = read_pem(data)) return cert;
  const unsigned char* der = reinterpret_cast<const unsigned char*>(data.data());
  return Cert(d2i_X509(nullptr, &der, static_cast<long>(data.size())));
}

std::string name_text(const X509_NAME* name) {
  Bio out(BIO_new(BIO_s_mem()));
  if (!out) return "";
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return decode_utf8_lossy(std::string_view(data, static_cast<std::size_t>(size)));
}

std::string common_name(const X509_NAME* name) {
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return "";
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return "";
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return decode_utf8_lossy(text);
}

std::optional<long long> unix_time(const ASN1_TIME* time) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  return static_cast<long long>(utc_seconds(tm));
}

std::vector<unsigned char> digest(const X509* cert, const EVP_MD* kind) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, kind, bytes, &size) != 1) return {};
  return std::vector<unsigned char>(bytes, bytes + size);
}

std::string serial(const X509* cert) {
  const ASN1_INTEGER* number = X509_get0_serialNumber(cert);
  BIGNUM* big = ASN1_INTEGER_to_BN(number, nullptr);
  if (!big) return "";
  char* hex = BN_bn2hex(big);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(big);
  return text;
}

bool tls_server(X509* cert) {
  const std::uint32_t flags = X509_get_extension_flags(cert);
  return (flags & EXFLAG_KUSAGE) != 0 && (flags & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(cert) & XKU_SSL_SERVER) != 0;
}

}  // namespace

std::optional<CertificateFacts> read_certificate_facts(std::string_view data) {
  Cert cert = read_any(data);
  if (!cert) return std::nullopt;
  return CertificateFacts{name_text(X509_get_subject_name(cert.get())),
                          name_text(X509_get_issuer_name(cert.get())),
                          common_name(X509_get_subject_name(cert.get())),
                          unix_time(X509_get0_notBefore(cert.get())),
                          unix_time(X509_get0_notAfter(cert.get())),
                          serial(cert.get()),
                          digest(cert.get(), EVP_sha256()),
                          digest(cert.get(), EVP_sha1()),
                          EVP_PKEY_get_base_id(X509_get0_pubkey(cert.get())) == EVP_PKEY_RSA,
                          tls_server(cert.get())};
}

bool is_pem_certificate(std::string_view cert_pem) { return read_pem(cert_pem) != nullptr; }

KeyMatch match_private_key(std::string_view cert_pem, std::string_view key_pem) {
  Cert cert = read_pem(cert_pem);
  Bio key_bio = memory_bio(key_pem);
  // An empty passphrase callback result: an encrypted key is refused, never
  // prompted for.
  Key key(key_bio ? PEM_read_bio_PrivateKey(
                        key_bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                  : nullptr);
  if (!key || !cert) return KeyMatch::kUnreadable;
  return X509_check_private_key(cert.get(), key.get()) == 1 ? KeyMatch::kMatches
                                                            : KeyMatch::kDiffers;
}
