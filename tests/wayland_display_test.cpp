// The Wayland side of the GLFW back end over a stand-in of the three calls
// it looks up at run time: a lost compositor told from one that asked the
// game to close, including a failed flush that GLFW 3.3 reports as a close
// request and that leaves no error state until the next round trip.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "case_names.h"
#include "platform_glfw_wayland.h"
#include "rcore.h"

struct wl_display {};

namespace {

wl_display connection;
int error_state = 0;            // what wl_display_get_error answers now
int error_after_roundtrip = 0;  // and after a round trip
int roundtrips = 0;

}  // namespace

// Found by dlsym in this executable, which exports its symbols.
extern "C" {
wl_display *glfwGetWaylandDisplay() { return &connection; }
int wl_display_get_error(wl_display *) { return error_state; }
int wl_display_roundtrip(wl_display *) {
  ++roundtrips;
  error_state = error_after_roundtrip;
  return error_state == 0 ? 0 : -1;
}
}

namespace {

struct Case {
  const char *name;
  bool close_requested;
  int error_before, error_after_roundtrip;
  bool lost;
  int roundtrips;  // made in all, when the game goes on
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case kCases[] = {
    {"NothingHappened", false, 0, 0, false, 0},
    {"CloseAskedByTheCompositor", true, 0, 0, false, 1},
    {"FlushFailedTakenForAClose", true, 0, EPIPE, true, 1},
    {"ConnectionBroken", false, EPIPE, EPIPE, true, 0},
    {"ConnectionBrokenAndACloseRequest", true, EPROTO, EPROTO, true, 0},
};

class WaylandDisplay : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rl::wayland_watch_display());
    const Case &c = GetParam();
    error_state = c.error_before;
    error_after_roundtrip = c.error_after_roundtrip;
    roundtrips = 0;
    rl::core.window.close_requested = c.close_requested;
    rl::core.window.title = "Tiltbat";
    setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  }
};

TEST_P(WaylandDisplay, ALostConnectionEndsWithOneLineAndStatusOne) {
  const Case &c = GetParam();
  if (c.lost) {
    EXPECT_EXIT(rl::wayland_check_display(), ::testing::ExitedWithCode(1),
                "Tiltbat: the connection to the Wayland display wayland-7 was lost");
  } else {
    rl::wayland_check_display();
    EXPECT_EQ(roundtrips, c.roundtrips) << "a round trip in every poll costs a frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Connection, WaylandDisplay, ::testing::ValuesIn(kCases), ByName());

}  // namespace
