#include "host/digest.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <system_error>

namespace {

[[noreturn]] void fail(NTSTATUS status, const char* step) {
  throw std::system_error(static_cast<int>(status), std::system_category(), step);
}

// Owns an algorithm provider and a hash object of it.
struct Hashing {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  Hashing() = default;
  Hashing(const Hashing&) = delete;
  Hashing& operator=(const Hashing&) = delete;
  ~Hashing() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Hashing hashing;
  NTSTATUS status =
      BCryptOpenAlgorithmProvider(&hashing.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status < 0) fail(status, "BCryptOpenAlgorithmProvider");
  status = BCryptCreateHash(hashing.algorithm, &hashing.hash, nullptr, 0, nullptr, 0, 0);
  if (status < 0) fail(status, "BCryptCreateHash");
  // CNG takes a ULONG length; a longer input goes in parts.
  while (!bytes.empty()) {
    const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    status = BCryptHashData(hashing.hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                            chunk, 0);
    if (status < 0) fail(status, "BCryptHashData");
    bytes.remove_prefix(chunk);
  }
  Sha256Digest digest{};
  status = BCryptFinishHash(hashing.hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (status < 0) fail(status, "BCryptFinishHash");
  return digest;
}
