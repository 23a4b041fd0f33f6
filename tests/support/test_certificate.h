#pragma once

// A fresh self-signed certificate and its private key, as PEM, made with
// OpenSSL for tests of certificate handling.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

enum class TestKey { kRsa, kEcdsa };

// What else a test certificate is made with.
struct TestIssuance {
  // Signs it; null: it signs itself.
  const TestCertificate* issuer = nullptr;
  // Marks it as a certificate authority (basic constraints CA:TRUE).
  bool ca = false;
};

// A certificate for `common_name`, valid for `days` days from `from_days`
// days after now (negative: before now), its key of `kind`.
inline TestCertificate make_test_certificate(const std::string& common_name, long days,
                                             long from_days = 0, TestKey kind = TestKey::kRsa,
                                             const TestIssuance& issuance = {}) {
  EVP_PKEY* key = kind == TestKey::kRsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  X509_set_version(cert, 2);
  static long serial = 4242;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), (from_days + days) * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509* issuer_cert = nullptr;
  EVP_PKEY* issuer_key = nullptr;
  if (issuance.issuer) {
    BIO* cert_bio = BIO_new_mem_buf(issuance.issuer->cert_pem.data(),
                                    static_cast<int>(issuance.issuer->cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(issuance.issuer->key_pem.data(),
                                   static_cast<int>(issuance.issuer->key_pem.size()));
    issuer_cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    issuer_key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    if (!issuer_cert || !issuer_key) throw std::runtime_error("cannot read the test issuer");
  }
  X509_set_issuer_name(cert, issuer_cert ? X509_get_subject_name(issuer_cert) : name);
  if (issuance.ca) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer_cert ? issuer_cert : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* constraints =
        X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, constraints, -1);
    X509_EXTENSION_free(constraints);
  }
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  X509_free(issuer_cert);
  EVP_PKEY_free(issuer_key);
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
  };
  TestCertificate out{pem([&](BIO* b) { PEM_write_bio_X509(b, cert); }), pem([&](BIO* b) {
                        PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
                      })};
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}
