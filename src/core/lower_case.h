#pragma once

// The simple lower-case mapping of one code point, the same on every
// platform and whatever the process locale (which stays "C"). A code point
// without a lower-case form, or not a character at all, is given back as it
// is. Thread-safe.
char32_t lower_code_point(char32_t c);
