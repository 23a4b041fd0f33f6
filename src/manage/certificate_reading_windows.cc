// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "manage/certificate_reading.h"

#include <cstring>
#include <memory>

#include "core/text.h"
#include "core/win32.h"

namespace {

struct ContextFree {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using Context = std::unique_ptr<const CERT_CONTEXT, ContextFree>;
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalFreer>;

using Bytes = std::vector<unsigned char>;

// The DER of the first PEM block in `text` whose header holds `label`, or of
// the first block of any kind when `label` is empty.
std::optional<Bytes> pem_block(std::string_view text, std::string_view label) {
  const std::size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t line_end = text.find('\n', begin);
  if (!label.empty() && text.substr(begin, line_end - begin).find(label) == std::string_view::npos)
    return std::nullopt;
  text.remove_prefix(begin);
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr))
    return std::nullopt;
  Bytes der(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr))
    return std::nullopt;
  der.resize(size);
  return der;
}

Context certificate(const Bytes& der) {
  return Context(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                              static_cast<DWORD>(der.size())));
}

template <typename T>
Decoded<T> decode(LPCSTR type, const BYTE* data, DWORD size) {
  void* out = nullptr;
  DWORD out_size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, data, size,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &out, &out_size))
    return nullptr;
  return Decoded<T>(static_cast<T*>(out));
}

// The short names RFC 2253 and OpenSSL give the usual attributes; others
// appear by their object identifier.
std::string attribute_name(const char* oid) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"2.5.4.3", "CN"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},
      {"2.5.4.9", "street"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"2.5.4.5", "serialNumber"},
      {"1.2.840.113549.1.9.1", "emailAddress"},
      {"0.9.2342.19200300.100.1.25", "DC"},
      {"0.9.2342.19200300.100.1.1", "UID"}};
  for (const auto& [id, name] : kNames)
    if (std::strcmp(oid, id) == 0) return name;
  return oid;
}

// A value escaped as RFC 2253 asks.
std::string escaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special = std::strchr(",+\"\\<>;", c) != nullptr ||
                         (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

// A distinguished name in RFC 2253 form: its parts last to first.
std::string name_text(const CERT_NAME_BLOB& blob) {
  Decoded<CERT_NAME_INFO> name =
      decode<CERT_NAME_INFO>(X509_UNICODE_NAME, blob.pbData, blob.cbData);
  if (!name) return "";
  std::string text;
  for (DWORD r = name->cRDN; r-- > 0;) {
    const CERT_RDN& rdn = name->rgRDN[r];
    if (!text.empty()) text += ',';
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      if (a) text += '+';
      const auto* wide = reinterpret_cast<const wchar_t*>(attribute.Value.pbData);
      text += attribute_name(attribute.pszObjId) + "=" +
              escaped(narrow(std::wstring_view(wide, attribute.Value.cbData / sizeof(wchar_t))));
    }
  }
  return decode_utf8_lossy(text);
}

std::optional<long long> unix_time(const FILETIME& time) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // FILETIME counts 100 ns from 1601-01-01.
  return static_cast<long long>(ticks / 10'000'000ULL) - 11'644'473'600LL;
}

Bytes digest(const Bytes& der, ALG_ID kind) {
  BYTE bytes[64];
  DWORD size = sizeof bytes;
  if (!CryptHashCertificate(0, kind, 0, der.data(), static_cast<DWORD>(der.size()), bytes, &size))
    return {};
  return Bytes(bytes, bytes + size);
}

// The serial number in hexadecimal, most significant byte first (CryptoAPI
// keeps it least significant first), leading zero bytes dropped.
std::string serial(const CRYPT_INTEGER_BLOB& number) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text;
  for (DWORD i = number.cbData; i-- > 0;) {
    const BYTE byte = number.pbData[i];
    if (text.empty() && byte == 0) continue;
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text.empty() ? "0" : text;
}

// The public exponent and modulus of an RSA key blob (BLOBHEADER, RSAPUBKEY,
// modulus), as CryptoAPI decodes both public and private RSA keys.
std::optional<Bytes> rsa_public_part(const BYTE* blob, DWORD size) {
  if (size < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) return std::nullopt;
  RSAPUBKEY key{};
  std::memcpy(&key, blob + sizeof(BLOBHEADER), sizeof key);
  const std::size_t modulus = key.bitlen / 8;
  const std::size_t start = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (size < start + modulus) return std::nullopt;
  Bytes part(blob + start, blob + start + modulus);
  for (int shift = 0; shift < 32; shift += 8)
    part.push_back(static_cast<BYTE>(key.pubexp >> shift));
  return part;
}

bool tls_server(const CERT_INFO& info) {
  if (!CertFindExtension(szOID_KEY_USAGE, info.cExtension, info.rgExtension)) return false;
  const CERT_EXTENSION* usage =
      CertFindExtension(szOID_ENHANCED_KEY_USAGE, info.cExtension, info.rgExtension);
  if (!usage) return false;
  Decoded<CERT_ENHKEY_USAGE> purposes =
      decode<CERT_ENHKEY_USAGE>(X509_ENHANCED_KEY_USAGE, usage->Value.pbData, usage->Value.cbData);
  if (!purposes) return false;
  for (DWORD i = 0; i < purposes->cUsageIdentifier; ++i)
    if (std::strcmp(purposes->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  return false;
}

}  // namespace

std::optional<CertificateFacts> read_certificate_facts(std::string_view data) {
  std::optional<Bytes> der = pem_block(data, "CERTIFICATE");
  if (!der) der = Bytes(data.begin(), data.end());
  const Context cert = certificate(*der);
  if (!cert) return std::nullopt;
  const CERT_INFO& info = *cert->pCertInfo;
  wchar_t cn[256];
  const DWORD cn_size = CertGetNameStringW(cert.get(), CERT_NAME_ATTR_TYPE, 0,
                                           const_cast<char*>(szOID_COMMON_NAME), cn, 256);
  return CertificateFacts{
      name_text(info.Subject),
      name_text(info.Issuer),
      decode_utf8_lossy(narrow(std::wstring_view(cn, cn_size > 0 ? cn_size - 1 : 0))),
      unix_time(info.NotBefore),
      unix_time(info.NotAfter),
      serial(info.SerialNumber),
      digest(*der, CALG_SHA_256),
      digest(*der, CALG_SHA1),
      std::strcmp(info.SubjectPublicKeyInfo.Algorithm.pszObjId, szOID_RSA_RSA) == 0,
      tls_server(info)};
}

bool is_pem_certificate(std::string_view cert_pem) {
  const std::optional<Bytes> der = pem_block(cert_pem, "CERTIFICATE");
  return der && certificate(*der) != nullptr;
}

KeyMatch match_private_key(std::string_view cert_pem, std::string_view key_pem) {
  const std::optional<Bytes> cert_der = pem_block(cert_pem, "CERTIFICATE");
  const Context cert = cert_der ? certificate(*cert_der) : nullptr;
  if (!cert || key_pem.find("ENCRYPTED") != std::string_view::npos) return KeyMatch::kUnreadable;
  const CERT_PUBLIC_KEY_INFO& public_key = cert->pCertInfo->SubjectPublicKeyInfo;
  const bool rsa_cert = std::strcmp(public_key.Algorithm.pszObjId, szOID_RSA_RSA) == 0;

  std::optional<Bytes> rsa_key;
  if (const std::optional<Bytes> pkcs1 = pem_block(key_pem, "BEGIN RSA PRIVATE KEY")) {
    rsa_key = pkcs1;
  } else if (const std::optional<Bytes> pkcs8 = pem_block(key_pem, "BEGIN PRIVATE KEY")) {
    Decoded<CRYPT_PRIVATE_KEY_INFO> info = decode<CRYPT_PRIVATE_KEY_INFO>(
        PKCS_PRIVATE_KEY_INFO, pkcs8->data(), static_cast<DWORD>(pkcs8->size()));
    if (!info) return KeyMatch::kUnreadable;
    if (std::strcmp(info->Algorithm.pszObjId, szOID_RSA_RSA) == 0)
      rsa_key = Bytes(info->PrivateKey.pbData, info->PrivateKey.pbData + info->PrivateKey.cbData);
    // Other kinds of key are left to the server, which refuses a pair that
    // does not belong together.
    else if (!rsa_cert)
      return KeyMatch::kMatches;
  } else if (pem_block(key_pem, "").has_value() && !rsa_cert) {
    return KeyMatch::kMatches;
  }
  if (!rsa_key) return KeyMatch::kUnreadable;
  Decoded<BYTE> private_blob =
      decode<BYTE>(PKCS_RSA_PRIVATE_KEY, rsa_key->data(), static_cast<DWORD>(rsa_key->size()));
  if (!private_blob) return KeyMatch::kUnreadable;
  if (!rsa_cert) return KeyMatch::kDiffers;
  DWORD private_size = static_cast<DWORD>(LocalSize(private_blob.get()));
  Decoded<BYTE> public_blob =
      decode<BYTE>(RSA_CSP_PUBLICKEYBLOB, public_key.PublicKey.pbData, public_key.PublicKey.cbData);
  if (!public_blob) return KeyMatch::kUnreadable;
  const std::optional<Bytes> ours = rsa_public_part(private_blob.get(), private_size);
  const std::optional<Bytes> theirs =
      rsa_public_part(public_blob.get(), static_cast<DWORD>(LocalSize(public_blob.get())));
  if (!ours || !theirs) return KeyMatch::kUnreadable;
  return *ours == *theirs ? KeyMatch::kMatches : KeyMatch::kDiffers;
}
