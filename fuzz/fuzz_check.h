#pragma once

#include <cstdio>
#include <cstdlib>

// Checks a property of a fuzz target. A failure prints the condition and
// aborts, which libFuzzer reports as a crash and saves the input, and which
// fails the replay under ctest. Active in every build type.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
