#pragma once

#include <array>
#include <string_view>

// A SHA-256 digest.
using Sha256Digest = std::array<unsigned char, 32>;

// The SHA-256 digest of `bytes` (OpenSSL; on Windows the system's CNG
// provider). Throws std::system_error only when the provider cannot hash.
// Thread-safe.
Sha256Digest sha256(std::string_view bytes);
