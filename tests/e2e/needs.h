// Tests that need a server or a tool beyond Xvfb: without it they are
// skipped with the reason, except in CI, where everything must be there.
#ifndef TILTBAT_E2E_NEEDS_H
#define TILTBAT_E2E_NEEDS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace e2e {

// The program's path on PATH, or "" when there is none.
inline std::string find_program(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

inline bool in_ci() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace e2e

// Ends the test (or its SetUp) as skipped, or as failed in CI, with `why`.
#define E2E_MISSING(why)                                             \
  do {                                                               \
    if (e2e::in_ci()) FAIL() << (why) << " (required when CI=true)"; \
    GTEST_SKIP() << (why);                                           \
  } while (0)

#endif
