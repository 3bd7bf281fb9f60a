// Tests whose independent oracle is a program of the machine (netpbm, gcc, Xvfb, xdotool).
// Without it a test skips, visibly; in CI (CI=true), where build.sh installs every oracle, a
// missing one fails the test instead of passing it by skipping.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vorane::testing_support {

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vorane::testing_support

// Skips (or in CI fails) the current test when `present` is false.
#define VORANE_REQUIRE_ORACLE(present, what)                                             \
  do {                                                                                   \
    if (!(present)) {                                                                    \
      if (::vorane::testing_support::in_ci()) FAIL() << what << " is missing in CI";     \
      GTEST_SKIP() << what << " is missing";                                            \
    }                                                                                    \
  } while (0)
