#pragma once

#include <optional>
#include <string>
#include <string_view>

// An SVG image of the QR code of `text` (8-bit mode, error correction level
// L, the smallest version that holds it, a four-module quiet zone), drawn as
// one path of black modules on white; nullopt when the text is empty or too
// long for any QR code, and always on Windows, which has no encoder. Thread-safe
// (libqrencode keeps no state between calls).
std::optional<std::string> qr_svg(std::string_view text);
