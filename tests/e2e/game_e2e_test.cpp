// The real game on a real X server: what it shows, how it turns, how the
// keys move the paddle and how it ends.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "case_names.h"
#include "harness.h"
#include "scene.h"

using namespace e2e;

namespace {

// How long ago the frame on screen may have been drawn, on a loaded machine.
constexpr double kFrameLag = 0.3;

struct Grab {
  Image image;
  Clock::time_point start, end;
};

Grab grab(const Xvfb &x) {
  Grab g;
  g.start = Clock::now();
  g.image = x.grab();
  g.end = Clock::now();
  return g;
}

// The rotation a grab can show: the clock starts after the launch and
// before the first frame is seen; the frame on screen may have been drawn
// a while before the grab when the machine is busy.
struct Bounds {
  double lo, hi;
};

Bounds rotation_bounds(const GameRun &run, const Grab &g) {
  return Bounds{seconds(run.first_frame_seen(), g.start) - kFrameLag, seconds(run.started(), g.end) + 0.02};
}

struct ScreenSize {
  int width, height;
};

void PrintTo(const ScreenSize &size, std::ostream *os) { *os << size.width << "x" << size.height; }

class Screens : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(Screens, FullScreenWindowShowsTheFieldCentredThroughTheCamera) {
  const ScreenSize size = GetParam();
  Xvfb x(size.width, size.height);
  GameRun run(&x);
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text() << run.stderr_text();

  XWindowAttributes attrs{};
  ASSERT_NE(XGetWindowAttributes(x.display(), run.window(), &attrs), 0);
  EXPECT_EQ(attrs.x, 0);
  EXPECT_EQ(attrs.y, 0);
  EXPECT_EQ(attrs.width, size.width);
  EXPECT_EQ(attrs.height, size.height);
  EXPECT_EQ(attrs.map_state, IsViewable);

  sleep_for(1.0);
  const Grab g = grab(x);
  const Bounds b = rotation_bounds(run, g);
  const Fit fit = fit_scene(g.image);
  EXPECT_LT(fit.mismatch, 0.001) << "rotation " << fit.rotation;
  EXPECT_GE(fit.rotation, b.lo);
  EXPECT_LE(fit.rotation, b.hi);
  if (HasFailure()) g.image.save_ppm(::testing::TempDir() + "/tiltbat-scene.ppm");

  // The three colours are exact, as drawn.
  const SceneModel model{size.width, size.height, fit.rotation};
  const Point centre = model.to_screen(Point{400, 300});
  const Point paddle = model.to_screen(Point{440, 565});
  EXPECT_EQ(g.image.at(static_cast<int>(centre.x), static_cast<int>(centre.y)), kRed);
  EXPECT_EQ(g.image.at(static_cast<int>(paddle.x), static_cast<int>(paddle.y)), kGreen);
  EXPECT_EQ(g.image.at(2, 2), kRaywhite);
  EXPECT_EQ(g.image.at(size.width - 3, size.height - 3), kRaywhite);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screens, ::testing::Values(ScreenSize{1280, 720}, ScreenSize{1024, 768}),
                         [](const auto &info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

class RunningGame : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text() << run.stderr_text(); }
  Xvfb x{1280, 720};
  GameRun run{&x};
};

TEST_F(RunningGame, PictureTurnsClockwiseOneDegreePerSecond) {
  const Grab first = grab(x);
  sleep_for(3.0);
  const Grab second = grab(x);
  const Fit f1 = fit_scene(first.image);
  const Fit f2 = fit_scene(second.image);
  EXPECT_LT(f1.mismatch, 0.001);
  EXPECT_LT(f2.mismatch, 0.001);
  const double turned = f2.rotation - f1.rotation;
  EXPECT_GE(turned, seconds(first.end, second.start) - kFrameLag);
  EXPECT_LE(turned, seconds(first.start, second.end) + kFrameLag);
}

TEST_F(RunningGame, ArrowKeysMoveThePaddleAtAHundredUnitsPerSecond) {
  const auto paddle_now = [&] {
    const Grab g = grab(x);
    const Fit f = fit_scene(g.image, NAN);
    EXPECT_LT(f.mismatch, 0.001);
    return paddle_left(g.image, f.rotation);
  };
  const double start = paddle_now();
  EXPECT_NEAR(start, 400.0, 1.0);

  const double held_right = x.hold({XK_Right}, 3.0);
  sleep_for(0.1);
  const double after_right = paddle_now();
  // The frames in which the key went down and up count in part: allow a
  // few slow frames' worth either way.
  EXPECT_NEAR(after_right - start, 100.0 * held_right, 100.0 * kFrameLag / 2);

  const double held_left = x.hold({XK_Left}, 3.0);
  sleep_for(0.1);
  const double after_left = paddle_now();
  EXPECT_NEAR(after_left - after_right, -100.0 * held_left, 100.0 * kFrameLag / 2);
}

TEST_F(RunningGame, EscapeEndsWithStatusZero) {
  x.tap(XK_Escape);
  EXPECT_EQ(run.wait_exit(10), 0);
  EXPECT_NE(run.stdout_text().find("INFO: Window closed successfully"), std::string::npos);
  EXPECT_EQ(run.stderr_text(), "");
}

TEST_F(RunningGame, WindowManagerCloseRequestEndsWithStatusZero) {
  x.request_close(run.window());
  EXPECT_EQ(run.wait_exit(10), 0);
  EXPECT_EQ(run.stderr_text(), "");
}

TEST(NoDisplay, ExitsOneWithOneErrorLineAndNoCrash) {
  RunOptions o;
  o.with_display = false;
  GameRun run(nullptr, o);
  EXPECT_EQ(run.wait_exit(10), 1);
  const std::string err = run.stderr_text();
  EXPECT_EQ(err,
            "Tiltbat: cannot open a window: no usable display (is DISPLAY set to a running X server, or "
            "WAYLAND_DISPLAY to a running Wayland compositor?)\n");
  EXPECT_NE(run.stdout_text().find("WARNING: GLFW: Failed to initialize GLFW"), std::string::npos);
}

// A display that is there, with something else missing: the one line says
// what failed, in GLFW's words.
struct FailureCase {
  const char *name;
  std::vector<std::string> server_options;
  std::vector<std::string> env;
  int max_open_files;
  std::string cause;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class CannotOpenAWindow : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CannotOpenAWindow, ExitsOneWithOneLineThatNamesTheCause) {
  const FailureCase &c = GetParam();
  Xvfb x(1280, 720, c.server_options);
  RunOptions o;
  o.env = c.env;
  o.max_open_files = c.max_open_files;
  GameRun run(&x, o);
  EXPECT_EQ(run.wait_exit(10), 1);
  // Mesa may say more about its driver, on lines of its own.
  std::istringstream err(run.stderr_text());
  std::vector<std::string> ours;
  for (std::string l; std::getline(err, l);)
    if (l.rfind("libGL error: ", 0) != 0) ours.push_back(l);
  EXPECT_EQ(ours, std::vector<std::string>{"Tiltbat: cannot open a window: " + c.cause});
}

INSTANTIATE_TEST_SUITE_P(
    Window, CannotOpenAWindow,
    ::testing::Values(
        FailureCase{"NoGlxOnTheServer", {"-extension", "GLX"}, {}, 0, "GLX: GLX extension not found"},
        FailureCase{"NoGlDriver",
                    {},
                    {"LIBGL_DRIVERS_PATH=/nonexistent"},
                    0,
                    "GLX: Failed to create context: BadValue (integer parameter out of range for operation)"},
        FailureCase{
            "DescriptorsRunOut", {}, {}, 4, "X11: Failed to create empty event pipe: Too many open files"}),
    ByName());

}  // namespace
