#pragma once

#include <span>

// Fills `bytes` from the operating system's cryptographic generator (Linux:
// getrandom(2), waiting only until the kernel's generator is first seeded).
// Throws std::system_error only when the generator cannot be read.
// Thread-safe.
void fill_random_bytes(std::span<unsigned char> bytes);
