#include "core/lower_case.h"

#include <locale.h>
#include <wctype.h>

char32_t lower_code_point(char32_t c) {
  // A locale object of our own: the process locale stays "C" (ASCII only)
  // and may not be changed under running threads. Created once, never freed.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}
