#include "manage/qr_code.h"

// Windows has no QR code encoder of its own and Debian builds libqrencode for
// Linux only: the connection pack goes without its codes there, its texts
// and the profile download being complete without them.
std::optional<std::string> qr_svg(std::string_view) { return std::nullopt; }
