// The harnesses' assertion: a broken invariant stops the fuzzer with the rule that failed.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, rule)                                               \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "%s:%d: broken rule: %s\n", __FILE__, __LINE__, rule); \
      std::abort();                                                               \
    }                                                                             \
  } while (false)
