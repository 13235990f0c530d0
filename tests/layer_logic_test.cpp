/*
 * Checks the layer's calculations on their own, with no window, event source or real clock: times,
 * key events, flags and mode lists are plain values passed in. The camera and projection matrices
 * are compared with a separate formula and with known numbers. The frame clock and the key state
 * carry over from call to call, so their tests are sequences: a clock is started before its first
 * frame, and keys are reset before the first event. The window hints and the choice of video mode
 * depend on their arguments alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "camera_math.h"
#include "case_names.h"
#include "frame_clock.h"
#include "key_state.h"
#include "raylib.h"
#include "video_modes.h"
#include "window_hints.h"

namespace {

// The camera formula worked out independently, in double.
Vector2 camera_formula(const Camera2D &c, Vector2 p) {
  // Moves the target to the origin, turns by the rotation in degrees, scales by the zoom, then
  // adds the offset. With rotation 90, target (400, 300) and offset (640, 360), the point (500,
  // 300) has dx 100 and dy 0 and lands on (640, 460).
  const double th = static_cast<double>(c.rotation) * M_PI / 180.0;
  const double dx = p.x - c.target.x, dy = p.y - c.target.y;
  return Vector2{static_cast<float>(c.offset.x + c.zoom * (std::cos(th) * dx - std::sin(th) * dy)),
                 static_cast<float>(c.offset.y + c.zoom * (std::sin(th) * dx + std::cos(th) * dy))};
}

struct CameraCase {
  Camera2D camera;
  Vector2 world;
};

// The rotations include a negative one and one past two full turns. In the last case the half turn
// and the zoom of -1 cancel, leaving a plain shift: (0, 600) goes to (240, 660).
TEST(CameraMatrix, MapsWorldPointsAsTheCameraFormula) {
  // clang-format off
  const CameraCase cases[] = {
      {{{640, 360}, {400, 300}, 0, 1}, {0, 0}},
      {{{640, 360}, {400, 300}, 90, 1}, {500, 300}},
      {{{960, 540}, {400, 300}, 30, 2}, {800, 600}},
      {{{0, 0}, {0, 0}, -45, 0.5f}, {100, -100}},
      {{{640, 360}, {400, 300}, 725.5f, 1}, {440, 565}},
      {{{640, 360}, {400, 300}, 180, -1}, {0, 600}},
  };
  // clang-format on
  for (const CameraCase &c : cases) {
    const Vector2 got = rl::transform_point(rl::camera_matrix(c.camera), c.world);
    const Vector2 want = camera_formula(c.camera, c.world);
    // The tolerance covers the gap between the matrix's float arithmetic and the formula's double.
    EXPECT_NEAR(got.x, want.x, 1e-3) << "rotation " << c.camera.rotation;
    EXPECT_NEAR(got.y, want.y, 1e-3) << "rotation " << c.camera.rotation;
  }
}

TEST(CameraMatrix, HasRaylibsFloatValues) {
  // Observed from raylib 5.0: rotation 90 sends (500, 300) to (640, 460);
  // rotation 30, zoom 2 gives these rows.
  const Vector2 p = rl::transform_point(rl::camera_matrix({{640, 360}, {400, 300}, 90, 1}), {500, 300});
  EXPECT_NEAR(p.x, 640.0f, 1e-4);
  EXPECT_NEAR(p.y, 460.0f, 1e-4);
  const rl::Matrix m = rl::camera_matrix({{640, 360}, {400, 300}, 30, 2});
  EXPECT_FLOAT_EQ(m.m0, 1.732051f);
  EXPECT_FLOAT_EQ(m.m4, -1.0f);
  // The translation holds the target's turned and scaled position taken off the offset: 640 -
  // (1.732051 * 400 - 1 * 300) = 247.1797.
  EXPECT_FLOAT_EQ(m.m12, 247.179688f);
  EXPECT_FLOAT_EQ(m.m1, 1.0f);
  EXPECT_FLOAT_EQ(m.m5, 1.732051f);
  EXPECT_FLOAT_EQ(m.m13, -559.615234f);
}

// Screen y grows downwards and clip y upwards, so the top-left pixel corner must become (-1, 1)
// and the centre (0, 0).
TEST(ScreenProjection, PutsTheOriginTopLeft) {
  const rl::Matrix p = rl::matrix_screen_ortho(1280, 720);
  const rl::Matrix mvp = rl::matrix_multiply(rl::matrix_identity(), p);
  const struct {
    Vector2 screen, ndc;
  } corners[] = {{{0, 0}, {-1, 1}}, {{1280, 720}, {1, -1}}, {{640, 360}, {0, 0}}};
  for (const auto &c : corners) {
    const Vector2 n = rl::transform_point(mvp, c.screen);
    EXPECT_FLOAT_EQ(n.x, c.ndc.x);
    EXPECT_FLOAT_EQ(n.y, c.ndc.y);
  }
  // The 2D points above cannot show the depth terms, so these are checked directly; they send z =
  // 0 to -1.
  EXPECT_FLOAT_EQ(p.m10, -2.0f);
  EXPECT_FLOAT_EQ(p.m14, -1.0f);
}

TEST(MatrixMultiply, AppliesTheLeftOperandFirst) {
  rl::Matrix translate = rl::matrix_identity();
  translate.m12 = 10;
  rl::Matrix scale = rl::matrix_identity();
  scale.m0 = 2;
  // Translate then scale: (1 + 10) * 2.
  EXPECT_FLOAT_EQ(rl::transform_point(rl::matrix_multiply(translate, scale), {1, 0}).x, 22.0f);
  EXPECT_FLOAT_EQ(rl::transform_point(rl::matrix_multiply(scale, translate), {1, 0}).x, 12.0f);
  float gl[16];
  rl::matrix_to_gl(translate, gl);
  // Column-major order, as OpenGL expects: the x translation belongs at index 12, and a transposed
  // copy would put it at index 3.
  EXPECT_EQ(gl[12], 10.0f);
  EXPECT_EQ(gl[3], 0.0f);
}

TEST(FrameClock, WaitsForTheTargetAndCountsOversleep) {
  rl::FrameClock clock{};
  clock.target = rl::target_frame_time(60);
  rl::clock_start(clock, 1.0);
  rl::clock_begin_drawing(clock, 1.002);
  // By now the frame has used 5 ms, 2 before drawing and 3 in it, so about 11.67 ms of the 16.67
  // remain. The clock only returns the wait; the caller sleeps and reports the end through
  // clock_after_wait.
  const double wait = rl::clock_end_drawing(clock, 1.005);
  EXPECT_NEAR(wait, 1.0 / 60 - 0.005, 1e-12);
  rl::clock_after_wait(clock, 1.0 + 1.0 / 60 + 0.0003);
  EXPECT_NEAR(clock.frame, 1.0 / 60 + 0.0003, 1e-12);
  // The next frame starts from the moment the wait ended.
  rl::clock_begin_drawing(clock, 1.020);
  EXPECT_NEAR(clock.update, 1.020 - (1.0 + 1.0 / 60 + 0.0003), 1e-12);
}

TEST(FrameClock, ALongPauseLandsInTheNextFrameUncapped) {
  rl::FrameClock clock{};
  clock.target = rl::target_frame_time(9999);
  rl::clock_start(clock, 0);
  rl::clock_begin_drawing(clock, 0.001);
  rl::clock_end_drawing(clock, 0.002);
  rl::clock_begin_drawing(clock, 42.0);  // blocked in the event poll
  rl::clock_end_drawing(clock, 42.001);
  // The frame runs from the last end at 0.002 to 42.001. It is far over the target, and
  // clock_end_drawing has already set it without a call to clock_after_wait.
  EXPECT_NEAR(clock.frame, 41.999, 1e-9);
}

TEST(TargetFrameTime, BelowOneMeansNoLimit) {
  EXPECT_EQ(rl::target_frame_time(0), 0.0);
  EXPECT_EQ(rl::target_frame_time(-5), 0.0);
  EXPECT_DOUBLE_EQ(rl::target_frame_time(9999), 1.0 / 9999);
}

// One step of a key sequence: an event, with the answer whether it asks to
// close when `closes` is set, or a question whether a key reads held.
struct KeyStep {
  bool event;
  int key;
  int action;
  int mods;
  // On a step made by held(), this is the answer expected of keys_down instead.
  int closes;  // -1: not asked
};

KeyStep event(int key, int action, int mods = 0) { return {true, key, action, mods, -1}; }
KeyStep closing(int key, int action, bool closes) { return {true, key, action, 0, closes}; }
KeyStep held(int key, bool down) { return {false, key, 0, 0, down}; }

struct KeysCase {
  const char *name;
  std::vector<KeyStep> steps;  // from a reset with Escape as the exit key
};

void PrintTo(const KeysCase &c, std::ostream *os) { *os << c.name; }

class Keys : public ::testing::TestWithParam<KeysCase> {};

// One KeyState lives through all the steps of a case, so each answer depends on the events before
// it; the step number in a failure message says where the sequence went wrong.
TEST_P(Keys, FollowTheEvents) {
  rl::KeyState k;
  rl::keys_reset(k, KEY_ESCAPE);
  int i = 0;
  for (const KeyStep &s : GetParam().steps) {
    if (!s.event) {
      EXPECT_EQ(rl::keys_down(k, s.key), s.closes == 1) << "step " << i << ": key " << s.key;
    } else if (s.closes >= 0) {
      EXPECT_EQ(rl::keys_event(k, s.key, s.action, s.mods), s.closes == 1)
          << "step " << i << ": key " << s.key;
    } else {
      rl::keys_event(k, s.key, s.action, s.mods);
    }
    ++i;
  }
}

// Caps Lock follows the modifier bit and not the action: a release that carries the bit reads as
// held, and one without it as up.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Keys,
    ::testing::Values(
        KeysCase{"DownFromPressThroughRepeatsUntilRelease",
                 {held(KEY_LEFT, false), event(KEY_LEFT, rl::kKeyPress), held(KEY_LEFT, true),
                  event(KEY_LEFT, rl::kKeyRepeat), held(KEY_LEFT, true), event(KEY_LEFT, rl::kKeyRelease),
                  held(KEY_LEFT, false)}},
        KeysCase{"ATapInsideOnePollLeavesTheKeyUp",
                 {event(KEY_F12, rl::kKeyPress), event(KEY_F12, rl::kKeyRelease), held(KEY_F12, false)}},
        KeysCase{"OnlyAPressOfTheExitKeyAsksToClose",
                 {closing(KEY_ESCAPE, rl::kKeyPress, true), closing(KEY_ESCAPE, rl::kKeyRepeat, false),
                  closing(KEY_ESCAPE, rl::kKeyRelease, false), closing(KEY_ENTER, rl::kKeyPress, false)}},
        KeysCase{"OutOfRangeKeysAreIgnored",
                 {closing(-1, rl::kKeyPress, false), closing(512, rl::kKeyPress, false), held(0, false),
                  held(512, false), held(-3, false)}},
        KeysCase{"CapsLockReadsHeldWhileLocked",
                 {event(KEY_CAPS_LOCK, rl::kKeyRelease, rl::kModCapsLock), held(KEY_CAPS_LOCK, true),
                  event(KEY_CAPS_LOCK, rl::kKeyRelease), held(KEY_CAPS_LOCK, false)}}),
    ByName());

TEST(Flags, TiltbatsFlagsGiveAnUndecoratedFixedFullScreenWindow) {
  // 1098 is full screen 2 + undecorated 8 + vsync 64 + maximised 1024; dropping the last leaves
  // 74.
  const rl::WindowHints h = rl::hints_from_flags(1098);
  EXPECT_TRUE(h.fullscreen);
  EXPECT_TRUE(h.vsync);
  EXPECT_FALSE(h.decorated);
  EXPECT_FALSE(h.resizable);
  EXPECT_TRUE(h.visible);
  EXPECT_TRUE(h.focused);
  EXPECT_FALSE(h.floating);
  EXPECT_EQ(h.samples, 0);
  // Maximised is dropped at creation; the rest stay.
  EXPECT_EQ(h.flags, 1098u & ~static_cast<unsigned>(FLAG_WINDOW_MAXIMIZED));
  EXPECT_TRUE(h.flags & FLAG_WINDOW_UNDECORATED);
}

TEST(Flags, EachFlagTurnsItsHint) {
  EXPECT_FALSE(rl::hints_from_flags(FLAG_WINDOW_HIDDEN).visible);
  EXPECT_TRUE(rl::hints_from_flags(FLAG_WINDOW_RESIZABLE).resizable);
  EXPECT_FALSE(rl::hints_from_flags(FLAG_WINDOW_UNFOCUSED).focused);
  EXPECT_TRUE(rl::hints_from_flags(FLAG_WINDOW_TOPMOST).floating);
  EXPECT_TRUE(rl::hints_from_flags(FLAG_WINDOW_TRANSPARENT).transparent);
  EXPECT_TRUE(rl::hints_from_flags(FLAG_WINDOW_HIGHDPI).scale_to_monitor);
  EXPECT_EQ(rl::hints_from_flags(FLAG_MSAA_4X_HINT).samples, 4);
  // Minimised is dropped at creation too, so nothing remains of the flags.
  EXPECT_EQ(rl::hints_from_flags(FLAG_WINDOW_MINIMIZED).flags, 0u);
  const rl::WindowHints none = rl::hints_from_flags(0);
  EXPECT_TRUE(none.decorated);
  EXPECT_FALSE(none.resizable);
  EXPECT_FALSE(none.fullscreen);
}

// List order decides, not the closest size: for 1000 × 700 the wider 1280 × 720 wins because it
// comes before 1024 × 768. At 1000 × 750 its height is too small and the search goes on.
TEST(VideoMode, TakesTheFirstModeThatFits) {
  const rl::VideoMode modes[] = {{640, 480}, {800, 600}, {1280, 720}, {1024, 768}, {1920, 1080}};
  rl::VideoMode out{};
  ASSERT_TRUE(rl::closest_video_mode(modes, 5, 1000, 700, &out));
  EXPECT_EQ(out.width, 1280);
  EXPECT_EQ(out.height, 720);
  ASSERT_TRUE(rl::closest_video_mode(modes, 5, 1000, 750, &out));
  EXPECT_EQ(out.width, 1024);
  EXPECT_EQ(out.height, 768);
  EXPECT_FALSE(rl::closest_video_mode(modes, 5, 2560, 1440, &out));
  // An exact match counts as fitting, here at the very last entry.
  ASSERT_TRUE(rl::closest_video_mode(modes, 5, 1920, 1080, &out));
  EXPECT_EQ(out.width, 1920);
}

}  // namespace
