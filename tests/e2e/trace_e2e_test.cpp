// The position trace line of the real game: one line per frame with Left
// down, each complete and valid, whatever happens to standard output.
// GoogleTest comes before Xlib, whose macros (None, Bool) would clash.
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "marked_output.h"
#include "scene.h"
#include "trace_judge.h"

using namespace e2e;

namespace {

constexpr int kLeft = 263;
constexpr int kRight = 262;

// What the output of a run with the frame marks preloaded shows.
struct Trace {
  int frames = 0;         // complete frames
  int left_frames = 0;    // of those, frames whose update found Left down
  int both_frames = 0;    // ... and Right down too
  int right_frames = 0;   // frames with Right down and Left up
  std::vector<float> xs;  // x of every trace line, in order
  // Over frames with both keys down: how far left of the paddle's place
  // before the frame each line is. The paddle moves back right after the
  // line, so this adds up 100 × the time both keys were down.
  double both_left_of_paddle = 0;
  std::vector<std::string> problems;
  bool ends_with_newline = false;
};

Trace read_trace(const std::string &out) {
  Trace t;
  t.ends_with_newline = !out.empty() && out.back() == '\n';
  bool left = false, right = false;
  int lines_in_frame = 0;
  float paddle = 400.0f;  // where the paddle is before the current frame, while known
  const auto problem = [&](const std::string &what) {
    if (t.problems.size() < 10) t.problems.push_back("frame " + std::to_string(t.frames + 1) + ": " + what);
  };
  MarkReader r;
  r.problem = problem;
  r.swap = [&] {
    if (lines_in_frame != (left ? 1 : 0))
      problem(std::to_string(lines_in_frame) + " lines with Left " + (left ? "down" : "up"));
    ++t.frames;
    if (left) ++t.left_frames;
    if (left && right) ++t.both_frames;
    if (right && !left) ++t.right_frames;
    lines_in_frame = 0;
  };
  r.key = [&](int code, bool down) {
    if (code == kLeft) left = down;
    if (code == kRight) right = down;
  };
  r.trace = [&](const std::string &, const std::string &x_text, const std::string &y_text) {
    ++lines_in_frame;
    const float x = std::strtof(x_text.c_str(), nullptr);
    const std::string verdict = trace_judge::judge(x, x_text);
    if (!verdict.empty()) problem(verdict);
    if (y_text != "560") problem("y is \"" + y_text + "\"");
    t.xs.push_back(x);
    if (left && right) t.both_left_of_paddle += paddle - x;
    if (left && !right) paddle = x;
  };
  read_marked_output(out, r);
  // A run that is cut off may stop inside a frame, after its line.
  if (lines_in_frame > (left ? 1 : 0)) problem("extra lines after the last frame");
  return t;
}

std::string describe(const Trace &t) {
  std::string s = std::to_string(t.frames) + " frames, " + std::to_string(t.left_frames) + " with Left, " +
                  std::to_string(t.xs.size()) + " lines";
  for (const auto &p : t.problems) s += "\n  " + p;
  return s;
}

RunOptions with_marks(RunOptions o = {}) {
  o.env.push_back(std::string("LD_PRELOAD=") + FRAME_MARKS);
  return o;
}

class MarkedRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text() << run.stderr_text(); }
  // Ends the game with Escape and reads its output.
  Trace finish() {
    sleep_for(0.1);
    x.tap(XK_Escape);
    EXPECT_EQ(run.wait_exit(10), 0);
    EXPECT_EQ(run.stderr_text(), "");
    const Trace t = read_trace(run.stdout_text());
    // The marks are there, or nothing here could be counted.
    EXPECT_GT(t.frames, 10) << "no frame marks: is the game linked to the shared GLFW?";
    EXPECT_TRUE(t.ends_with_newline);
    EXPECT_EQ(t.problems, std::vector<std::string>{}) << describe(t);
    return t;
  }
  Xvfb x{1280, 720};
  GameRun run{&x, with_marks()};
};

TEST_F(MarkedRun, HoldingLeftWritesOneValidLinePerFrame) {
  const double held = x.hold({XK_Left}, 1.5);
  sleep_for(0.3);
  const double held_again = x.hold({XK_Left}, 0.5);
  const Trace t = finish();

  EXPECT_EQ(t.xs.size(), static_cast<std::size_t>(t.left_frames)) << describe(t);
  EXPECT_GT(t.left_frames, 30) << describe(t);
  EXPECT_LT(t.left_frames, t.frames);
  for (std::size_t i = 1; i < t.xs.size(); ++i) ASSERT_LE(t.xs[i], t.xs[i - 1]) << "line " << i;
  // The lines follow the paddle: 100 units per second of holding.
  ASSERT_FALSE(t.xs.empty());
  EXPECT_NEAR(400.0 - t.xs.back(), 100.0 * (held + held_again), 10.0);
}

TEST_F(MarkedRun, HoldingRightAloneWritesNothing) {
  x.hold({XK_Right}, 1.0);
  const Trace t = finish();
  EXPECT_GT(t.right_frames, 30) << describe(t);
  EXPECT_EQ(t.left_frames, 0);
  EXPECT_EQ(t.xs.size(), 0u);
}

TEST_F(MarkedRun, BothKeysWriteThePositionAfterTheMoveLeft) {
  const double held = x.hold({XK_Left, XK_Right}, 1.5);
  const Trace t = finish();
  EXPECT_GT(t.both_frames, 30) << describe(t);
  EXPECT_EQ(t.xs.size(), static_cast<std::size_t>(t.left_frames));
  // Written before the move back right, each line is left of where the
  // paddle stays; written after it, they would add up to about nothing.
  EXPECT_EQ(std::count_if(t.xs.begin(), t.xs.end(), [](float x_line) { return x_line >= 400.0f; }), 0);
  EXPECT_NEAR(t.both_left_of_paddle, 100.0 * held, 10.0) << describe(t);
}

TEST(TraceOutput, KilledWhileWritingLeavesOnlyCompleteLines) {
  Xvfb x(1280, 720);
  GameRun run(&x, with_marks());
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stdout_text() << run.stderr_text();
  x.key_down(XK_Left);
  sleep_for(1.0);
  run.kill_now(SIGKILL);
  x.key_up(XK_Left);

  const Trace t = read_trace(run.stdout_text());
  EXPECT_TRUE(t.ends_with_newline);
  EXPECT_EQ(t.problems, std::vector<std::string>{}) << describe(t);
  EXPECT_GT(t.left_frames, 30) << describe(t);
  // Every frame with Left down got its line; the cut-off frame may have one.
  EXPECT_GE(t.xs.size(), static_cast<std::size_t>(t.left_frames));
  EXPECT_LE(t.xs.size(), static_cast<std::size_t>(t.left_frames) + 1);
}

// With standard output closed or full the lines are lost and the game
// goes on: the paddle moves and Escape still ends it with status 0.
class UnwritableOutput : public ::testing::TestWithParam<const char *> {};

TEST_P(UnwritableOutput, GameGoesOnAndExitsZero) {
  Xvfb x(1280, 720);
  RunOptions o;
  o.stdout_path = GetParam();
  GameRun run(&x, o);
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stderr_text();
  const double held = x.hold({XK_Left}, 1.0);
  sleep_for(0.2);
  ASSERT_TRUE(run.running());
  const Image img = x.grab();
  const Fit fit = fit_scene(img, NAN);
  EXPECT_LT(fit.mismatch, 0.001);
  EXPECT_NEAR(paddle_left(img, fit.rotation), 400.0 - 100.0 * held, 5.0);
  x.tap(XK_Escape);
  EXPECT_EQ(run.wait_exit(10), 0);
  EXPECT_EQ(run.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput, ::testing::Values("-closed", "/dev/full"),
                         [](const auto &info) {
                           return std::string(info.param) == "-closed" ? "closed" : "dev_full";
                         });

// A reader that goes away ends the game by SIGPIPE at the next line (after
// the frame, with nothing to save).
TEST(TraceOutput, ReaderGoneEndsTheGameByBrokenPipe) {
  Xvfb x(1280, 720);
  PipedRun piped(&x);
  GameRun &run = piped.game();
  ASSERT_TRUE(run.wait_for_first_frame()) << run.stderr_text();
  piped.close_reader();
  sleep_for(0.3);
  ASSERT_TRUE(run.running()) << "nothing is written until Left is held";
  x.key_down(XK_Left);
  const int status = run.wait_exit(10);
  x.key_up(XK_Left);
  EXPECT_EQ(status, 128 + SIGPIPE);
  EXPECT_TRUE(WIFSIGNALED(run.wait_status()) && WTERMSIG(run.wait_status()) == SIGPIPE) << run.wait_status();
}

}  // namespace
