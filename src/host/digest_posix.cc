#include "host/digest.h"

#include <openssl/evp.h>

#include <system_error>

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::system_error(std::make_error_code(std::errc::not_supported), "SHA-256");
  }
  return digest;
}
