// Every end-to-end test here runs on an Xvfb of its own: without Xvfb
// installed none of them runs, and they are reported skipped with the
// reason, except in CI, where they fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "needs.h"

namespace {

class NeedsXvfb : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!e2e::find_program("Xvfb").empty()) return;
    // GoogleTest lists the tests of a failed or skipped environment as
    // skipped, or counts them as passed; CTest reads the marker as a skip.
    if (e2e::in_ci()) {
      std::fputs("Xvfb is not installed (Debian package xvfb), required when CI=true\n", stderr);
      std::exit(EXIT_FAILURE);
    }
    std::puts("[  SKIPPED ] every test here: Xvfb is not installed (Debian package xvfb)");
    GTEST_SKIP() << "Xvfb is not installed";
  }
};

[[maybe_unused]] ::testing::Environment *const needs_xvfb =
    ::testing::AddGlobalTestEnvironment(new NeedsXvfb);

}  // namespace
