// End-to-end harness: a private Xvfb server (x_server.h), the real game
// binary running on it (game_run.h), and the test support every test
// shares, under the harness's own namespace.
#ifndef TILTBAT_E2E_HARNESS_H
#define TILTBAT_E2E_HARNESS_H

#include <string>

#include "game_run.h"
#include "test_support.h"
#include "x_server.h"

namespace e2e {

using support::Clock;
using support::count_lines;
using support::directory_entries;
using support::lines_with;
using support::read_file;
using support::seconds;
using support::sleep_for;
using support::wait_until;

// A fresh temporary directory that the unprivileged user some tests run
// as can read and enter.
inline std::string make_temp_dir() { return support::make_temp_dir("e2e", 0755); }

}  // namespace e2e

#endif
