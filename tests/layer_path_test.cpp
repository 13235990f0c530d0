// The layer's whole public path over the null back end, without X:
// InitWindow, frames, F12 and Left Control + F12, Escape, CloseWindow, with
// a scripted clock and scripted window events. Capture files are looked at
// as the player would find them; their writing is not reached into.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "image_files.h"
#include "platform_null.h"
#include "raylib.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRaywhite = 0xF5F5F5FF;
constexpr unsigned kRed = 0xE62937FF;
constexpr unsigned kMaroon = 0xBE2137FF;
constexpr unsigned kGameFlags =
    FLAG_FULLSCREEN_MODE | FLAG_WINDOW_UNDECORATED | FLAG_VSYNC_HINT | FLAG_WINDOW_MAXIMIZED;
constexpr int kPress = 1, kRelease = 0, kRepeat = 2;
constexpr int kControl = 0x0002;  // the modifiers GLFW reports while a Control key is down

// One frame as the game draws it: a red square at (10, 10) on raywhite. The
// clock reads `begin` at BeginDrawing and `end` from the swap on.
void frame(double begin, double end) {
  rl::null_set_time(begin);
  BeginDrawing();
  ClearBackground(RAYWHITE);
  DrawRectangleV(Vector2{10, 10}, Vector2{20, 20}, RED);
  rl::null_set_time(end);
  EndDrawing();
}

void tap(int key, int mods = 0) {
  rl::null_key(key, kPress, mods);
  rl::null_next_delivery();
  rl::null_key(key, kRelease, mods);
}

unsigned rgba(const images::Picture &p, int x, int y) {
  const std::uint8_t *c = p.at(x, y);
  return static_cast<unsigned>(c[0]) << 24 | static_cast<unsigned>(c[1]) << 16 |
         static_cast<unsigned>(c[2]) << 8 | c[3];
}

// A fresh working directory for the captures and the layer's log in a file
// beside it; the log is standard output, as the layer writes it.
class LayerPath : public ::testing::Test {
 protected:
  void SetUp() override {
    root = support::make_temp_dir("layer");
    dir = root / "work";
    fs::create_directory(dir);
    old_cwd = fs::current_path();
    fs::current_path(dir);
    std::fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    log_path = root / "log";
    std::FILE *log = std::fopen(log_path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    dup2(fileno(log), STDOUT_FILENO);
    std::fclose(log);
    rl::null_reset();
  }

  void TearDown() override {
    CloseWindow();
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    // Failure messages went to the log with the layer's lines.
    if (HasFailure()) std::fputs(support::read_file(log_path.string()).c_str(), stdout);
    fs::current_path(old_cwd);
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(root);
  }

  std::string log() const {
    std::fflush(stdout);
    return support::read_file(log_path.string());
  }

  fs::path root, dir, log_path, old_cwd;
  int saved_stdout = -1;
};

TEST_F(LayerPath, GameRunFromStartToEscape) {
  SetConfigFlags(kGameFlags);
  InitWindow(0, 0, "Tiltbat");
  ASSERT_TRUE(IsWindowReady());
  EXPECT_EQ(GetScreenWidth(), 320);
  EXPECT_EQ(GetScreenHeight(), 240);
  EXPECT_FALSE(WindowShouldClose());

  double t = 0.0;
  const auto next = [&t] {
    frame(t + 0.05, t + 0.1);
    t += 0.1;
  };
  tap(KEY_F12);
  next();  // the press: the next frame drawn is saved
  next();  // that frame; the release
  // A recording over a few frames, the label on screen but not in the file.
  rl::null_key(KEY_LEFT_CONTROL, kPress);
  rl::null_key(KEY_F12, kPress, kControl);
  next();
  rl::null_key(KEY_F12, kRelease, kControl);
  bool label_shown = false;
  for (int i = 0; i < 20; ++i) {
    next();
    label_shown = label_shown || rl::null_pixel(30, 220) == kMaroon;
  }
  rl::null_key(KEY_F12, kPress, kControl);
  next();
  rl::null_key(KEY_F12, kRelease, kControl);
  rl::null_key(KEY_LEFT_CONTROL, kRelease, kControl);
  next();
  EXPECT_FALSE(WindowShouldClose());
  rl::null_key(KEY_ESCAPE, kPress);
  next();
  EXPECT_TRUE(WindowShouldClose());
  CloseWindow();
  EXPECT_FALSE(IsWindowReady());

  EXPECT_TRUE(label_shown);
  EXPECT_EQ(support::directory_entries(dir.string()),
            (std::vector<std::string>{"screenrec002.gif", "screenshot000.png"}));
  const images::Png png = images::read_png((dir / "screenshot000.png").string());
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.picture.width, 320);
  ASSERT_EQ(png.picture.height, 240);
  EXPECT_EQ(rgba(png.picture, 10, 10), kRed);
  EXPECT_EQ(rgba(png.picture, 29, 29), kRed);
  EXPECT_EQ(rgba(png.picture, 30, 30), kRaywhite);
  EXPECT_EQ(rgba(png.picture, 9, 10), kRaywhite);
  EXPECT_EQ(rgba(png.picture, 15, 240 - 15), kRaywhite);

  const images::Gif gif = images::read_gif((dir / "screenrec002.gif").string());
  ASSERT_TRUE(gif.ok) << gif.error;
  // How many frames it holds depends on how fast the worker keeps up.
  ASSERT_FALSE(gif.frames.empty());
  for (const images::Picture &f : gif.frames) {
    EXPECT_EQ(rgba(f, 15, 15), kRed);
    EXPECT_EQ(rgba(f, 30, 220), kRaywhite);
  }

  const std::string text = log();
  EXPECT_NE(text.find("SYSTEM: [" + dir.string() + "/screenshot000.png] Screenshot taken successfully"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("SYSTEM: Start animated GIF recording: screenrec002.gif"), std::string::npos);
  EXPECT_NE(text.find("FILEIO: [" + dir.string() + "/screenrec002.gif] File saved successfully"),
            std::string::npos);
  EXPECT_NE(text.find("Window closed successfully"), std::string::npos);
}

TEST_F(LayerPath, FirstFrameTimeIsZeroAndTheSecondCoversTheTimeSinceInitWindow) {
  // An earlier window's frames must not leak into the next one's clock.
  InitWindow(0, 0, "first");
  frame(1.0, 2.0);
  ASSERT_EQ(GetFrameTime(), 2.0f);
  CloseWindow();

  rl::null_set_time(100.0);
  InitWindow(0, 0, "Tiltbat");
  EXPECT_EQ(GetFrameTime(), 0.0f);
  frame(100.25, 100.5);
  EXPECT_EQ(GetFrameTime(), 0.5f);
  frame(100.625, 100.75);
  EXPECT_EQ(GetFrameTime(), 0.25f);
}

struct StartCase {
  const char *name;
  unsigned flags;
  int width, height;                // asked of InitWindow
  int screen_width, screen_height;  // GetScreenWidth/Height then
  int frame_width, frame_height;    // a screenshot's size: the window's framebuffer
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class Start : public LayerPath, public ::testing::WithParamInterface<StartCase> {};

// On a 320 × 240 monitor.
TEST_P(Start, ScreenAndWindowSizes) {
  const StartCase &c = GetParam();
  SetConfigFlags(c.flags);
  InitWindow(c.width, c.height, "Tiltbat");
  EXPECT_EQ(GetScreenWidth(), c.screen_width);
  EXPECT_EQ(GetScreenHeight(), c.screen_height);
  tap(KEY_F12);
  for (int i = 0; i < 3; ++i) frame(0.0, 0.0);
  CloseWindow();
  const images::Png png = images::read_png((dir / "screenshot000.png").string());
  ASSERT_TRUE(png.ok) << log();
  EXPECT_EQ(png.picture.width, c.frame_width);
  EXPECT_EQ(png.picture.height, c.frame_height);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Start,
    ::testing::Values(StartCase{"FullScreenOfTheMonitorsSize", kGameFlags, 0, 0, 320, 240, 320, 240},
                      StartCase{"WindowedAsAsked", 0, 200, 150, 200, 150, 200, 150},
                      StartCase{"WindowedZeroTakesTheMonitorsSize", 0, 0, 0, 320, 240, 320, 240},
                      // The screen keeps the size asked for; the window takes the
                      // first mode that holds it.
                      StartCase{"FullScreenSmallerThanTheMode", kGameFlags, 200, 150, 200, 150, 320, 240}),
    ByName());

struct ResizeCase {
  const char *name;
  unsigned flags;
  int width_after, height_after;  // the screen size once resized
};

void PrintTo(const ResizeCase &c, std::ostream *os) { *os << c.name; }

class Resize : public LayerPath, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, FlagLastsExactlyOneIteration) {
  SetConfigFlags(GetParam().flags);
  InitWindow(0, 0, "Tiltbat");
  frame(0.0, 0.0);
  EXPECT_FALSE(IsWindowResized());
  rl::null_window_size(400, 300);
  frame(0.0, 0.0);
  EXPECT_TRUE(IsWindowResized());
  EXPECT_EQ(GetScreenWidth(), GetParam().width_after);
  EXPECT_EQ(GetScreenHeight(), GetParam().height_after);
  frame(0.0, 0.0);
  EXPECT_FALSE(IsWindowResized());
  EXPECT_EQ(GetScreenWidth(), GetParam().width_after);
}

INSTANTIATE_TEST_SUITE_P(Window, Resize,
                         ::testing::Values(ResizeCase{"FullScreenKeepsItsScreenSize", kGameFlags, 320, 240},
                                           ResizeCase{"WindowedTakesTheNewSize", FLAG_WINDOW_RESIZABLE, 400,
                                                      300}),
                         ByName());

// A scaled output: the picture is the one an unscaled screen of the logical
// size would show, drawn at the framebuffer's own pixels. The red rectangle
// is the screen's top-left quarter.
void quarter_frame() {
  BeginDrawing();
  ClearBackground(RAYWHITE);
  DrawRectangleV(Vector2{0, 0},
                 Vector2{static_cast<float>(GetScreenWidth()) / 2, static_cast<float>(GetScreenHeight()) / 2},
                 RED);
  EndDrawing();
}

// Whether the framebuffer, `width` x `height`, shows exactly its top-left
// quarter red on raywhite; the first pixel that does not, else "".
std::string quarter_shown(int width, int height, const std::function<unsigned(int, int)> &pixel) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned want = x < width / 2 && y < height / 2 ? kRed : kRaywhite;
      if (pixel(x, y) != want) return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  return "";
}

struct ScaledCase {
  const char *name;
  rl::NullMonitor monitor;
  int screen_width, screen_height;            // GetScreenWidth/Height: logical
  int framebuffer_width, framebuffer_height;  // the picture's and the screenshot's size
};

void PrintTo(const ScaledCase &c, std::ostream *os) { *os << c.name; }

class Scaled : public LayerPath, public ::testing::WithParamInterface<ScaledCase> {};

TEST_P(Scaled, PictureCoversTheFramebufferAtItsOwnPixels) {
  const ScaledCase &c = GetParam();
  rl::null_reset(c.monitor);
  SetConfigFlags(kGameFlags);
  InitWindow(0, 0, "Tiltbat");
  EXPECT_EQ(GetScreenWidth(), c.screen_width);
  EXPECT_EQ(GetScreenHeight(), c.screen_height);
  tap(KEY_F12);
  for (int i = 0; i < 3; ++i) quarter_frame();
  EXPECT_EQ(quarter_shown(c.framebuffer_width, c.framebuffer_height, rl::null_pixel), "");
  EXPECT_EQ(rl::null_pixel(c.framebuffer_width, 0), 0u) << "the framebuffer is larger";
  CloseWindow();
  const images::Png png = images::read_png((dir / "screenshot000.png").string());
  ASSERT_TRUE(png.ok) << log();
  ASSERT_EQ(png.picture.width, c.framebuffer_width);
  ASSERT_EQ(png.picture.height, c.framebuffer_height);
  EXPECT_EQ(quarter_shown(c.framebuffer_width, c.framebuffer_height,
                          [&](int x, int y) { return rgba(png.picture, x, y); }),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    HiDpi, Scaled,
    ::testing::Values(
        // X11 reports modes and windows in pixels, whatever its content scale.
        ScaledCase{"X11WithAContentScale", rl::NullMonitor{320, 240, false, false, 2.0f}, 320, 240, 320, 240},
        ScaledCase{"WaylandAtScale1", rl::NullMonitor{320, 240, false, true, 1.0f}, 320, 240, 320, 240},
        ScaledCase{"WaylandAtScale2", rl::NullMonitor{640, 480, false, true, 2.0f}, 320, 240, 640, 480},
        ScaledCase{"WaylandAtScale3", rl::NullMonitor{960, 720, false, true, 3.0f}, 320, 240, 960, 720}),
    ByName());

struct ScaleChangeCase {
  const char *name;
  std::function<void()> events;
  int screen_width, screen_height;
  int framebuffer_width, framebuffer_height;
};

void PrintTo(const ScaleChangeCase &c, std::ostream *os) { *os << c.name; }

class ScaleChange : public LayerPath, public ::testing::WithParamInterface<ScaleChangeCase> {};

// Full screen on a 640 x 480 output at scale 2, then the scale changes.
TEST_P(ScaleChange, IsFollowedAsAResizeIs) {
  const ScaleChangeCase &c = GetParam();
  rl::null_reset(rl::NullMonitor{640, 480, false, true, 2.0f});
  SetConfigFlags(kGameFlags);
  InitWindow(0, 0, "Tiltbat");
  quarter_frame();
  ASSERT_FALSE(IsWindowResized());
  c.events();
  quarter_frame();
  EXPECT_TRUE(IsWindowResized());
  EXPECT_EQ(GetScreenWidth(), c.screen_width);
  EXPECT_EQ(GetScreenHeight(), c.screen_height);
  quarter_frame();
  EXPECT_FALSE(IsWindowResized());
  EXPECT_EQ(quarter_shown(c.framebuffer_width, c.framebuffer_height, rl::null_pixel), "");
  EXPECT_EQ(rl::null_pixel(c.framebuffer_width, 0), 0u) << "the framebuffer is larger";
}

INSTANTIATE_TEST_SUITE_P(HiDpi, ScaleChange,
                         ::testing::Values(
                             // The output's scale set to 1: the compositor makes the window the
                             // output's new logical size.
                             ScaleChangeCase{"ToScale1OnTheSameOutput",
                                             [] { rl::null_window_size(640, 480); }, 640, 480, 640, 480},
                             // Moved to an output of the same logical size at scale 1: only the
                             // framebuffer changes.
                             ScaleChangeCase{"ToAnOutputAtScale1",
                                             [] { rl::null_framebuffer_size(320, 240); }, 320, 240, 320, 240},
                             ScaleChangeCase{"ToAnOutputAtScale3",
                                             [] { rl::null_framebuffer_size(960, 720); }, 320, 240, 960,
                                             720}),
                         ByName());

struct CloseCase {
  const char *name;
  std::function<void()> event;
  bool closes;
};

void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class Close : public LayerPath, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Close, ShouldCloseAfterThePollThatSawIt) {
  SetConfigFlags(kGameFlags);
  InitWindow(0, 0, "Tiltbat");
  frame(0.0, 0.0);
  GetParam().event();
  frame(0.0, 0.0);
  EXPECT_EQ(WindowShouldClose(), GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Events, Close,
    ::testing::Values(CloseCase{"CloseRequest", [] { rl::null_close_request(); }, true},
                      CloseCase{"EscapePressed", [] { rl::null_key(KEY_ESCAPE, kPress); }, true},
                      CloseCase{"EscapeRepeatOnly", [] { rl::null_key(KEY_ESCAPE, kRepeat); }, false},
                      CloseCase{"OtherKey", [] { rl::null_key(KEY_LEFT, kPress); }, false}),
    ByName());

struct MinimisedCase {
  const char *name;
  unsigned flags;
  bool close_meanwhile;
  int waits;          // how often the poll waited for events
  bool should_close;  // after the frame whose poll saw the minimising
};

void PrintTo(const MinimisedCase &c, std::ostream *os) { *os << c.name; }

class Minimised : public LayerPath, public ::testing::WithParamInterface<MinimisedCase> {};

// Minimised in one poll, then a pause of 40 s (with a close request, in one
// case), then restored.
TEST_P(Minimised, PollWaitsUntilRestoredAndTheNextFrameTimeHoldsThePause) {
  const MinimisedCase &c = GetParam();
  SetConfigFlags(c.flags);
  rl::null_set_time(10.0);
  InitWindow(0, 0, "Tiltbat");
  rl::null_iconify(true);
  rl::null_next_delivery();
  rl::null_time_passes(50.0);
  if (c.close_meanwhile) rl::null_close_request();
  rl::null_next_delivery();
  rl::null_iconify(false);

  frame(10.25, 10.5);
  EXPECT_EQ(rl::null_waits(), c.waits);
  EXPECT_EQ(rl::null_pending(), 2u - static_cast<unsigned>(c.waits));
  EXPECT_EQ(WindowShouldClose(), c.should_close);
  EXPECT_EQ(GetFrameTime(), 0.5f);
  if (c.waits != 2) return;
  frame(50.25, 50.5);
  EXPECT_EQ(GetFrameTime(), 40.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Minimised,
    ::testing::Values(MinimisedCase{"FullScreenWaits", kGameFlags, false, 2, false},
                      MinimisedCase{"ACloseRequestEndsTheWait", kGameFlags, true, 1, true},
                      MinimisedCase{"AlwaysRunDoesNotWait", kGameFlags | FLAG_WINDOW_ALWAYS_RUN, false, 0,
                                    false}),
    ByName());

struct FocusCase {
  const char *name;
  unsigned flags;
  std::function<void()> events;  // from the poll of the first frame on
  int minimise_requests;         // after four frames
};

void PrintTo(const FocusCase &c, std::ostream *os) { *os << c.name; }

class Focus : public LayerPath, public ::testing::WithParamInterface<FocusCase> {};

// Minimising is asked of the window manager, which would report it back.
TEST_P(Focus, OnlyTheFocusOnAnotherWindowMinimises) {
  const FocusCase &c = GetParam();
  SetConfigFlags(c.flags);
  InitWindow(0, 0, "Tiltbat");
  c.events();
  for (int i = 0; i < 4; ++i) frame(0.0, 0.0);
  EXPECT_EQ(rl::null_iconify_requests(), c.minimise_requests);
  EXPECT_FALSE(WindowShouldClose());
}

using rl::FocusHolder;

void to_another_window() { rl::null_focus_moves(FocusHolder::Other); }

INSTANTIATE_TEST_SUITE_P(
    Window, Focus,
    ::testing::Values(
        FocusCase{"ToAnotherWindowMinimises", kGameFlags, to_another_window, 1},
        FocusCase{"ToNobodyDoesNot", kGameFlags, [] { rl::null_focus_moves(FocusHolder::Nobody); }, 0},
        // A loss reported while the focus is the window's own.
        FocusCase{"AtTheWindowStillDoesNot", kGameFlags, [] { rl::null_focus_moves(FocusHolder::Window); },
                  0},
        // Parked on nobody, it goes on to another window with no event.
        FocusCase{"FromNobodyOnToAnotherWindowMinimises", kGameFlags,
                  [] {
                    rl::null_focus_moves(FocusHolder::Nobody);
                    rl::null_next_delivery();
                    rl::null_next_delivery();
                    rl::null_focus_moves(FocusHolder::Other, false);
                  },
                  1},
        // The gain X reports with the focus on the root and the pointer
        // over the window leaves the focus watched.
        FocusCase{"GainWhileOnNobodyStillWatched", kGameFlags,
                  [] {
                    rl::null_focus_moves(FocusHolder::Nobody);
                    rl::null_next_delivery();
                    rl::null_focus_moves(FocusHolder::Nobody);
                    rl::null_next_delivery();
                    rl::null_focus_moves(FocusHolder::Other, false);
                  },
                  1},
        FocusCase{"BackAtTheWindowNoLongerWatched", kGameFlags,
                  [] {
                    rl::null_focus_moves(FocusHolder::Nobody);
                    rl::null_next_delivery();
                    rl::null_focus_moves(FocusHolder::Window);
                    rl::null_next_delivery();
                    rl::null_focus_moves(FocusHolder::Other, false);
                  },
                  0},
        FocusCase{"WindowedDoesNot", FLAG_WINDOW_UNDECORATED, to_another_window, 0},
        FocusCase{"AlwaysRunFullScreenStillDoes", kGameFlags | FLAG_WINDOW_ALWAYS_RUN, to_another_window, 1}),
    ByName());

// The captures go to the directory the game started in, named by its path,
// even after the process has moved to another.
TEST_F(LayerPath, CapturesGoWhereTheGameStartedAfterAChangeOfDirectory) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directory(elsewhere);
  InitWindow(0, 0, "Tiltbat");
  fs::current_path(elsewhere);
  tap(KEY_F12);
  frame(0.0, 0.05);
  frame(0.1, 0.15);
  CloseWindow();
  fs::current_path(dir);
  EXPECT_EQ(support::directory_entries(dir.string()), std::vector<std::string>{"screenshot000.png"});
  EXPECT_TRUE(support::directory_entries(elsewhere.string()).empty());
}

struct WaitCase {
  const char *name;
  double oversleep;  // how far each sleep overshoots
};

void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

class FrameWait : public LayerPath, public ::testing::WithParamInterface<WaitCase> {};

// SetTargetFPS(60) over a clock that the wait moves on, as a real one moves
// while it sleeps and spins: every frame that draws in 2 ms lasts the
// target, the wait counted in, and a sleep that overshoots only makes it
// longer. (A wait that never ends aborts the null clock.)
TEST_P(FrameWait, EachFrameLastsTheTargetWithTheWaitCountedIn) {
  const double target = 1.0 / 60.0, oversleep = GetParam().oversleep;
  InitWindow(0, 0, "Tiltbat");
  SetTargetFPS(60);
  rl::null_clock(oversleep, 1e-6);
  for (int i = 0; i < 5; ++i) {
    BeginDrawing();
    ClearBackground(RAYWHITE);
    rl::null_set_time(rl::null_time() + 0.002);
    EndDrawing();
    EXPECT_GE(GetFrameTime(), static_cast<float>(target)) << "frame " << i;
    EXPECT_LE(GetFrameTime(), static_cast<float>(target + oversleep + 1e-4)) << "frame " << i;
  }
  // Most of the wait sleeps instead of spinning.
  EXPECT_EQ(rl::null_sleeps(), 5);
}

INSTANTIATE_TEST_SUITE_P(Timing, FrameWait,
                         ::testing::Values(WaitCase{"SleepOnTime", 0.0}, WaitCase{"SleepOvershoots", 0.005}),
                         ByName());

struct RepeatCase {
  const char *name;
  int mods;
  const char *file;
};

void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }

class HeldF12 : public LayerPath, public ::testing::WithParamInterface<RepeatCase> {};

// F12 held down, with the auto-repeat a keyboard sends: one press, one
// capture, as in raylib; a recording is not stopped by the repeats.
TEST_P(HeldF12, AutoRepeatTakesNoFurtherCaptures) {
  const int mods = GetParam().mods;
  InitWindow(0, 0, "Tiltbat");
  if (mods != 0) rl::null_key(KEY_LEFT_CONTROL, kPress);
  rl::null_key(KEY_F12, kPress, mods);
  double t = 0.0;
  for (int i = 0; i < 8; ++i) {
    frame(t, t + 0.01);
    t += 0.1;
    rl::null_key(KEY_F12, kRepeat, mods);
  }
  frame(t, t + 0.01);
  CloseWindow();
  // A repeat taken as a press would have stopped the recording, and the
  // next one started another.
  EXPECT_EQ(support::directory_entries(dir.string()), std::vector<std::string>{GetParam().file}) << log();
}

INSTANTIATE_TEST_SUITE_P(Capture, HeldF12,
                         ::testing::Values(RepeatCase{"Screenshot", 0, "screenshot000.png"},
                                           RepeatCase{"Recording", kControl, "screenrec001.gif"}),
                         ByName());

// A recording over a game at 60 frames a second takes 15 frames a second,
// the first when the keys came and each later one the first frame at least
// a period after the one before; the delays add up to the time recorded.
TEST_F(LayerPath, RecordingTakesFifteenFramesASecond) {
  InitWindow(0, 0, "Tiltbat");
  rl::null_key(KEY_LEFT_CONTROL, kPress);
  tap(KEY_F12, kControl);
  // The recording starts at 1.009, half a frame off the game's frames, so
  // that no frame falls on a due time.
  frame(1.0, 1.009);
  for (int k = 1; k < 60; ++k) {
    // Time for the worker to take each frame, so that none is left out.
    usleep(5000);
    if (k == 59) rl::null_key(KEY_F12, kPress, kControl);
    frame(1.0 + k / 60.0, 1.0 + k / 60.0 + 0.001);
  }
  CloseWindow();
  const images::Gif gif = images::read_gif((dir / "screenrec001.gif").string());
  ASSERT_TRUE(gif.ok) << gif.error;
  // Frames 0, 5, 9, 13, ..., 57 of the game's: 1 + 14.
  EXPECT_EQ(gif.frames.size(), 15u);
  ASSERT_FALSE(gif.delays.empty());
  // One period (6.7 cs) after the first, within one game frame (1.7 cs).
  EXPECT_GE(gif.delays[0], 7);
  EXPECT_LE(gif.delays[0], 8);
  EXPECT_EQ(images::total_delay(gif), 98);  // from 1.009 to 1.0 + 59/60 + 0.001
}

// Runs `body` in a child process with the working directory `dir` and
// standard output on `log`, as an unprivileged user when the test runs as
// root (root writes into any directory); returns its exit status.
int in_child(const fs::path &dir, const fs::path &log, const std::function<void()> &body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      if (chown(dir.c_str(), nobody, nobody) != 0 || setgroups(0, nullptr) != 0 ||
          setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
        _exit(2);
    }
    std::FILE *out = std::fopen(log.c_str(), "w");
    if (out == nullptr || chdir(dir.c_str()) != 0) _exit(3);
    dup2(fileno(out), STDOUT_FILENO);
    rl::null_reset();
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void unwritable() {
  if (chmod(".", 0555) != 0) _exit(4);
}

// The worker opens a recording's file on its own thread; frames go on until
// the start is logged, so that the directory changes only after that.
void frames_until_logged(const char *text, double from) {
  int i = 0;
  const bool logged = support::wait_until(
      [&] {
        std::fflush(stdout);
        if (support::read_file("/proc/self/fd/1").find(text) != std::string::npos) return true;
        frame(from + i * 1e-4, from + i * 1e-4 + 5e-5);
        ++i;
        return false;
      },
      10);
  if (!logged) _exit(5);
}

struct FailedSaveCase {
  const char *name;
  std::function<void()> run;  // in the child, ends with the window closed
  const char *logged;
};

void PrintTo(const FailedSaveCase &c, std::ostream *os) { *os << c.name; }

class FailedSave : public LayerPath, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSave, IsLoggedAsAFailureAndNeverAsSaved) {
  const fs::path child_log = root / "child.log";
  fs::permissions(root, fs::perms::all);
  ASSERT_EQ(in_child(dir, child_log, GetParam().run), 0);
  const std::string text = support::read_file(child_log.string());
  EXPECT_NE(text.find(GetParam().logged), std::string::npos) << text;
  EXPECT_EQ(text.find("saved successfully"), std::string::npos) << text;
  EXPECT_EQ(text.find("taken successfully"), std::string::npos) << text;
  EXPECT_NE(text.find("Window closed successfully"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Capture, FailedSave,
    ::testing::Values(FailedSaveCase{"ScreenshotInAnUnwritableDirectory",
                                     [] {
                                       unwritable();
                                       InitWindow(0, 0, "Tiltbat");
                                       tap(KEY_F12);
                                       for (int i = 0; i < 3; ++i) frame(i, i + 0.5);
                                       CloseWindow();
                                     },
                                     "Screenshot could not be saved: Permission denied"},
                      FailedSaveCase{"RecordingWhoseDirectoryTurnsUnwritable",
                                     [] {
                                       InitWindow(0, 0, "Tiltbat");
                                       rl::null_key(KEY_LEFT_CONTROL, kPress);
                                       tap(KEY_F12, kControl);
                                       for (int i = 0; i < 10; ++i) frame(i * 0.1, i * 0.1 + 0.05);
                                       frames_until_logged("Start animated GIF recording", 0.95);
                                       unwritable();
                                       rl::null_key(KEY_F12, kPress, kControl);
                                       frame(1.0, 1.05);
                                       CloseWindow();
                                     },
                                     "Animated GIF recording could not be saved: Permission denied"}),
    ByName());

struct SignalCase {
  const char *name;
  std::function<void()> run;  // in the child; returns only if the game lives on
  int ends_by;                // the signal that ends it
  const char *closed;         // logged before it ends, or "" for nothing
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class EndingSignal : public LayerPath, public ::testing::WithParamInterface<SignalCase> {};

// An ending signal asks the loop to close; the capture is saved, the window
// closed, then the process ends by that signal itself, not by an exit with
// its number. A second one while that runs ends it at once.
TEST_P(EndingSignal, EndsTheProcessByTheSignal) {
  const fs::path child_log = root / "child.log";
  fs::permissions(root, fs::perms::all);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE *out = std::fopen(child_log.c_str(), "w");
    if (out == nullptr || chdir(dir.c_str()) != 0) _exit(3);
    dup2(fileno(out), STDOUT_FILENO);
    rl::null_reset();
    InitWindow(0, 0, "Tiltbat");
    GetParam().run();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string text = support::read_file(child_log.string());
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status) << "\n" << text;
  EXPECT_EQ(WTERMSIG(status), GetParam().ends_by);
  const std::string closed = GetParam().closed;
  if (closed.empty()) {
    EXPECT_EQ(text.find("Window closed successfully"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find(closed), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingSignal,
                         ::testing::Values(SignalCase{"TermClosesThenEndsByIt",
                                                      [] {
                                                        raise(SIGTERM);
                                                        frame(0.0, 0.05);
                                                        if (!WindowShouldClose()) _exit(4);
                                                        CloseWindow();
                                                      },
                                                      SIGTERM, "Window closed successfully"},
                                           SignalCase{"SecondSignalWhileClosingEndsAtOnce",
                                                      [] {
                                                        raise(SIGTERM);
                                                        frame(0.0, 0.05);
                                                        raise(SIGINT);
                                                      },
                                                      SIGINT, ""},
                                           SignalCase{"BrokenPipeSavesTheRecordingThenEndsByIt",
                                                      [] {
                                                        rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                        tap(KEY_F12, kControl);
                                                        frame(0.0, 0.05);
                                                        frame(0.1, 0.15);
                                                        int ends[2];
                                                        if (pipe(ends) != 0) _exit(5);
                                                        close(ends[0]);
                                                        if (write(ends[1], "x", 1) != -1) _exit(6);
                                                        frame(0.2, 0.25);
                                                        if (!WindowShouldClose()) _exit(4);
                                                        CloseWindow();
                                                      },
                                                      SIGPIPE, "/screenrec001.gif] File saved successfully"}),
                         ByName());

struct PlantedCase {
  const char *name;
  const char *to_file, *dangling;  // names taken by links planted first
  const char *saved;               // the name the capture then takes
  std::function<void()> keys;
};

void PrintTo(const PlantedCase &c, std::ostream *os) { *os << c.name; }

class Planted : public LayerPath, public ::testing::WithParamInterface<PlantedCase> {};

// Links planted at the names a capture would take, one to a file of the
// player's and one dangling, are neither followed nor replaced: the capture
// takes the next free name. (Its temporary file has no name, or one that
// cannot be guessed, so nothing can be planted there.)
TEST_P(Planted, LinksInTheWayAreNeitherFollowedNorReplaced) {
  const PlantedCase &c = GetParam();
  const fs::path victim = root / "victim", missing = root / "missing";
  {
    std::FILE *f = std::fopen(victim.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("victim\n", f);
    std::fclose(f);
  }
  fs::create_symlink(victim, dir / c.to_file);
  fs::create_symlink(missing, dir / c.dangling);

  InitWindow(0, 0, "Tiltbat");
  c.keys();
  for (int i = 0; i < 10; ++i) frame(i * 0.1, i * 0.1 + 0.05);
  CloseWindow();

  EXPECT_EQ(support::read_file(victim.string()), "victim\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
  EXPECT_EQ(fs::read_symlink(dir / c.to_file), victim);
  EXPECT_EQ(fs::read_symlink(dir / c.dangling), missing);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.saved))) << log();
  std::vector<std::string> expected{c.to_file, c.dangling, c.saved};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(support::directory_entries(dir.string()), expected);
}

INSTANTIATE_TEST_SUITE_P(Capture, Planted,
                         ::testing::Values(PlantedCase{"Screenshot", "screenshot000.png", "screenshot001.png",
                                                       "screenshot002.png", [] { tap(KEY_F12); }},
                                           PlantedCase{"Recording", "screenrec001.gif", "screenrec002.gif",
                                                       "screenrec003.gif",
                                                       [] {
                                                         rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                         tap(KEY_F12, kControl);
                                                       }}),
                         ByName());

}  // namespace

namespace {

constexpr int kRightControl = 345;  // raylib's KEY_RIGHT_CONTROL

struct F12Case {
  const char *name;
  std::function<void()> events;  // all within one poll
  const char *file;              // what the capture leaves
};

void PrintTo(const F12Case &c, std::ostream *os) { *os << c.name; }

class F12Modifiers : public LayerPath, public ::testing::WithParamInterface<F12Case> {};

// Whether F12 records or takes a screenshot follows the modifiers that came
// with its own key event, not the keys held when the frame is handled; the
// window closes right after, so a recording holds the frame on screen only.
TEST_P(F12Modifiers, DecideBetweenRecordingAndScreenshot) {
  SetConfigFlags(kGameFlags);
  InitWindow(0, 0, "Tiltbat");
  frame(0.0, 0.05);
  GetParam().events();
  frame(0.1, 0.15);
  CloseWindow();
  EXPECT_EQ(support::directory_entries(dir.string()), std::vector<std::string>{GetParam().file});
  const std::string path = (dir / GetParam().file).string();
  if (fs::path(path).extension() == ".png") {
    EXPECT_TRUE(images::read_png(path).ok);
    return;
  }
  const images::Gif gif = images::read_gif(path);
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(rgba(gif.frames[0], 15, 15), kRed);
  EXPECT_EQ(rgba(gif.frames[0], 40, 40), kRaywhite);
  EXPECT_NE(log().find("SYSTEM: Start animated GIF recording: screenrec001.gif"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Capture, F12Modifiers,
                         ::testing::Values(F12Case{"ControlLetGoWithinThePoll",
                                                   [] {
                                                     rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                     rl::null_key(KEY_F12, kPress, kControl);
                                                     rl::null_key(KEY_F12, kRelease, kControl);
                                                     rl::null_key(KEY_LEFT_CONTROL, kRelease, kControl);
                                                   },
                                                   "screenrec001.gif"},
                                           F12Case{"ThenEscapeWithinThePoll",
                                                   [] {
                                                     rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                     rl::null_key(KEY_F12, kPress, kControl);
                                                     rl::null_key(KEY_ESCAPE, kPress, kControl);
                                                   },
                                                   "screenrec001.gif"},
                                           F12Case{"ControlPressedAfterF12",
                                                   [] {
                                                     rl::null_key(KEY_F12, kPress);
                                                     rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                   },
                                                   "screenshot000.png"},
                                           F12Case{"ControlLetGoBeforeF12",
                                                   [] {
                                                     rl::null_key(KEY_LEFT_CONTROL, kPress);
                                                     rl::null_key(KEY_LEFT_CONTROL, kRelease, kControl);
                                                     rl::null_key(KEY_F12, kPress);
                                                   },
                                                   "screenshot000.png"},
                                           F12Case{"RightControlDoesNotCount",
                                                   [] {
                                                     rl::null_key(kRightControl, kPress);
                                                     rl::null_key(KEY_F12, kPress, kControl);
                                                   },
                                                   "screenshot000.png"},
                                           F12Case{"TapWithinThePoll",
                                                   [] {
                                                     rl::null_key(KEY_F12, kPress);
                                                     rl::null_key(KEY_F12, kRelease);
                                                   },
                                                   "screenshot000.png"}),
                         ByName());

}  // namespace
