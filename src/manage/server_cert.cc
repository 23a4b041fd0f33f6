#include "manage/server_cert.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "core/api_error.h"
#include "core/text.h"
#include "manage/body_fields.h"
#include "manage/change_run.h"
#include "manage/config_snapshots.h"
#include "manage/tool_failure.h"
#include "manage/tool_workspace.h"

namespace {

constexpr std::size_t kMaxPemBytes = 64 * 1024;
constexpr std::string_view kCertFile = "server.cer";
constexpr std::string_view kKeyFile = "server.key";
constexpr long long kExpiryWarningDays = 30;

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

Cert read_certificate(std::string_view data) {
  if (data.size() > kMaxPemBytes) return nullptr;
  Bio pem = memory_bio(data);
  if (!pem) return nullptr;
  Cert cert(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
  if (cert) return cert;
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
  return static_cast<long long>(timegm(&tm));
}

std::string iso(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string fingerprint(const X509* cert, const EVP_MD* digest) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, digest, bytes, &size) != 1) return "";
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    if (i) text += ':';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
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

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One PEM block of `kind` ("CERTIFICATE", or a key) and nothing else but
// white space: the tool is given exactly what was checked.
bool single_pem_block(std::string_view pem) {
  std::size_t begins = 0;
  for (std::size_t at = pem.find("-----BEGIN "); at != std::string_view::npos;
       at = pem.find("-----BEGIN ", at + 1))
    ++begins;
  return begins == 1;
}

}  // namespace

std::optional<Json> describe_certificate(std::string_view data, long long now) {
  Cert cert = read_certificate(data);
  if (!cert) return std::nullopt;
  const std::optional<long long> from = unix_time(X509_get0_notBefore(cert.get()));
  const std::optional<long long> to = unix_time(X509_get0_notAfter(cert.get()));
  Json answer = {{"subject", name_text(X509_get_subject_name(cert.get()))},
                 {"issuer", name_text(X509_get_issuer_name(cert.get()))},
                 {"common_name", common_name(X509_get_subject_name(cert.get()))},
                 {"not_before", from ? Json(iso(*from)) : Json(nullptr)},
                 {"not_after", to ? Json(iso(*to)) : Json(nullptr)},
                 {"days_left", to ? Json((*to - now) / 86400) : Json(nullptr)},
                 {"serial", serial(cert.get())},
                 {"sha256", fingerprint(cert.get(), EVP_sha256())},
                 {"sha1", fingerprint(cert.get(), EVP_sha1())}};
  return answer;
}

std::optional<std::string> certificate_pair_problem(std::string_view cert_pem,
                                                    std::string_view key_pem) {
  if (cert_pem.size() > kMaxPemBytes || key_pem.size() > kMaxPemBytes)
    return "Сертификат или ключ слишком велик";
  if (!single_pem_block(cert_pem) ||
      cert_pem.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos)
    return "Сертификат должен быть одним блоком PEM (BEGIN CERTIFICATE)";
  Bio cert_bio = memory_bio(cert_pem);
  Cert cert(cert_bio ? PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return "Сертификат не читается как PEM";
  if (!single_pem_block(key_pem) || key_pem.find("PRIVATE KEY-----") == std::string_view::npos)
    return "Закрытый ключ должен быть одним блоком PEM без пароля";
  Bio key_bio = memory_bio(key_pem);
  // An empty passphrase callback result: an encrypted key is refused, never
  // prompted for.
  Key key(key_bio ? PEM_read_bio_PrivateKey(
                        key_bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                  : nullptr);
  if (!key) return "Закрытый ключ не читается (PEM без пароля)";
  if (X509_check_private_key(cert.get(), key.get()) != 1)
    return "Закрытый ключ не подходит к сертификату";
  return std::nullopt;
}

Json get_server_cert(const Request&) {
  ToolWorkspace workspace;
  CommandResult result =
      workspace.run("ServerCertGet " + std::string(kCertFile), kDefaultToolTimeout);
  std::optional<std::string> data = workspace.take(kCertFile, kMaxPemBytes);
  if (result.code != 0 || !command_completed(result)) throw tool_failure(result, {});
  if (!data) throw ApiError(500, "VPN-сервер не отдал сертификат");
  std::optional<Json> certificate = describe_certificate(*data, now_seconds());
  if (!certificate) throw ApiError(500, "Сертификат сервера не читается");
  const bool soon = (*certificate)["days_left"].is_number() &&
                    (*certificate)["days_left"].get<long long>() <= kExpiryWarningDays;
  return {{"success", true}, {"certificate", std::move(*certificate)}, {"expires_soon", soon}};
}

Json regenerate_server_cert(const Request& request) {
  const std::string name = field_text(request.body, "common_name");
  if (name.empty()) throw ApiError(400, "Общее имя (CN) обязательно");
  check_script_value(name, kCertCommonName);
  take_snapshot("Перед заменой сертификата");
  run_change("ServerCertRegenerate " + name);
  return changed("Создан новый сертификат для " + name);
}

Json import_server_cert(const Request& request) {
  const std::string cert = field_text(request.body, "certificate");
  const std::string key = field_text(request.body, "private_key");
  if (cert.empty() || key.empty()) throw ApiError(400, "Нужны сертификат и закрытый ключ");
  if (std::optional<std::string> problem = certificate_pair_problem(cert, key))
    throw ApiError(400, *problem);
  take_snapshot("Перед заменой сертификата");
  ToolWorkspace workspace;
  workspace.put(kCertFile, cert);
  workspace.put(kKeyFile, key);
  // Named options take the absolute names of the private directory.
  const std::string script = "ServerCertSet /LOADCERT:" + (workspace.path() / kCertFile).string() +
                             " /LOADKEY:" + (workspace.path() / kKeyFile).string();
  CommandResult result = workspace.run(script, kDefaultToolTimeout);
  if (result.code != 0 || !every_command_completed(script, result)) throw tool_failure(result, {});
  return changed("Сертификат сервера заменён");
}
