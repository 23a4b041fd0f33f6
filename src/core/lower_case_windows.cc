#include "core/lower_case.h"

#include <windows.h>

#include <iterator>

char32_t lower_code_point(char32_t c) {
  // Lone surrogates and values past U+10FFFF are no characters to map.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return c;
  wchar_t units[2];
  int length = 1;
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
  } else {
    units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    length = 2;
  }
  // The invariant locale: the same mapping whatever the machine's language.
  wchar_t lower[4];
  const int got = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, length, lower,
                                static_cast<int>(std::size(lower)), nullptr, nullptr, 0);
  if (got == 1 && !(lower[0] >= 0xD800 && lower[0] <= 0xDFFF)) return lower[0];
  if (got == 2 && lower[0] >= 0xD800 && lower[0] <= 0xDBFF && lower[1] >= 0xDC00 &&
      lower[1] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(lower[1]) - 0xDC00);
  }
  return c;
}
