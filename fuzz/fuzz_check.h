// Checks for fuzz targets: a broken invariant must crash, so that libFuzzer keeps the input.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Aborts with the condition and a note when the condition does not hold.
#define FUZZ_CHECK(cond, note)                                                                 \
  do {                                                                                         \
    if (!(cond)) {                                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, note); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)

namespace zeltar::fuzz {

// The test fakes report misuse (a send on a closed line, a random source run dry) as GoogleTest
// failures; outside a test those land in the ad-hoc result, which is checked here.
inline void checkFakesReportedNothing() {
  FUZZ_CHECK(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(),
             "a test fake reported a failure");
}

}  // namespace zeltar::fuzz
