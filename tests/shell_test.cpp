/*
 * Runs the shell's state stack and its whole run() against a fake raylib that records each call
 * instead of opening a window. A program test fills a fake::Script, hands it to fake::reset, calls
 * run(), then compares the recorded calls, the exit status and globals such as WINDOW, WINDOWF and
 * state_stack. Those globals outlive a test, so the Shell fixture or a stack_init() puts them back
 * first. The wrapped free() notes when the state record is released, and the window failure cases
 * also capture what the process writes to its two output streams.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "main.h"
#include "raylib_fake.h"

using namespace tiltbat;

// Every free() of the shell goes through here (linked with --wrap=free), so
// the release of the state record can be counted and placed: LeakSanitizer
// would not notice a record never freed, since state_buf still points at it.
namespace {

// Both counts are taken at the moment of the free, so a test can place the release among the
// recorded raylib calls.
struct Release {
  int frame;          // frames drawn by then
  std::size_t calls;  // raylib calls made by then
};

// Further releases are not recorded once the array is full, but a second free already makes the
// count differ from the expected 1.
constexpr int kMaxReleases = 8;
Release releases[kMaxReleases];
int release_count;

}  // namespace

// With --wrap=free the linker binds this name to the allocator's own free, so the wrapper can pass
// blocks on without calling itself.
extern "C" void __real_free(void *block);

// The block is matched against state_buf[0] as it is at the time of the free. The null check comes
// first because free(nullptr) is legal and state_buf[0] is null after SetUp, so the two would
// otherwise match. The release is noted before the block is handed back.
extern "C" void __wrap_free(void *block) {
  if (block != nullptr && block == state_buf[0] && release_count < kMaxReleases)
    releases[release_count++] = Release{fake::frame(), fake::calls().size()};
  __real_free(block);
}

namespace {

// Makes distinct, 16-aligned addresses with no State behind them, e.g. 7 gives address 112. They
// may be stored and compared but never dereferenced.
State *fake_state(std::uintptr_t n) { return reinterpret_cast<State *>(n * 16); }

TEST(StateStack, StartsEmptyOverItsStaticStorage) {
  // Wiping the struct first means that the values checked below must come from stack_init() and
  // not from an earlier test.
  state_stack = StateStack{};
  stack_init();
  EXPECT_EQ(state_stack.items, state_buf);
  EXPECT_EQ(state_stack.length, 0u);
  EXPECT_EQ(state_stack.capacity, 16u);
}

TEST(StateStack, HoldsSixteenAndRefusesTheSeventeenth) {
  stack_init();
  // Counts from 1 because fake_state(0) would be a null pointer.
  for (std::uintptr_t i = 1; i <= 16; ++i) {
    const PushResult r = stack_push(fake_state(i));
    ASSERT_EQ(r.added, 1u) << "push " << i;
    ASSERT_EQ(r.error, AllocError::None);
  }
  // 99 is none of the values pushed before, so if the refused push overwrote a slot, the loop over
  // state_buf below would show it.
  const PushResult r = stack_push(fake_state(99));
  EXPECT_EQ(r.added, 0u);
  EXPECT_EQ(r.error, AllocError::OutOfMemory);
  EXPECT_EQ(state_stack.length, 16u);
  EXPECT_EQ(state_stack.capacity, 16u);
  EXPECT_EQ(state_stack.items, state_buf);
  for (std::uintptr_t i = 1; i <= 16; ++i) EXPECT_EQ(state_buf[i - 1], fake_state(i));
  EXPECT_EQ(stack_top(), fake_state(16));
}

TEST(StateStack, OnePushIsTheTopAndTheWholeIteration) {
  stack_init();
  stack_push(fake_state(7));
  EXPECT_EQ(stack_top(), fake_state(7));
  // Copies exactly the range a caller would iterate, so a wrong length shows as well as a wrong
  // element.
  std::vector<State *> seen(state_stack.items, state_stack.items + state_stack.length);
  EXPECT_EQ(seen, std::vector<State *>{fake_state(7)});
}

// The whole program over the fake: start-up order, one iteration per
// frame, shutdown.
class Shell : public ::testing::Test {
 protected:
  // Clears what an earlier run() left behind. A stale state_buf[0] could match an unrelated block
  // at a reused address and count as a release, and would let the non-null check after start-up
  // pass without a new state.
  void SetUp() override {
    WINDOW = WindowSize{};
    WINDOWF = Vector2{};
    state_buf[0] = nullptr;
    release_count = 0;
  }
};

TEST_F(Shell, StartsUpInOrderWithTheFixedValues) {
  fake::Script script;
  // With no frames the first WindowShouldClose ends the loop, which leaves just the start-up and
  // shutdown calls to compare.
  script.frames = 0;
  fake::reset(script);
  EXPECT_EQ(run(), 0);
  const auto &c = fake::calls();
  ASSERT_GE(c.size(), 6u);
  EXPECT_EQ(c[0].name, "SetConfigFlags");
  EXPECT_EQ(c[0].args[0], 1098);
  EXPECT_EQ(c[2].name, "InitWindow");
  EXPECT_EQ(c[2].args, (std::vector<double>{0, 0}));
  EXPECT_EQ(c[2].text, "Tiltbat");
  // raylib's log goes through the shell while the window opens, and only then.
  EXPECT_EQ(c[1].name, "SetTraceLogCallback");
  EXPECT_EQ(c[1].args, std::vector<double>{1});
  EXPECT_EQ(c[3].name, "SetTraceLogCallback");
  EXPECT_EQ(c[3].args, std::vector<double>{0});
  // The names passed are left out of the result, so this order does not pin down where or how
  // often IsWindowReady is asked.
  const auto names = fake::names({"IsWindowReady"});
  const std::vector<std::string> expected = {"SetConfigFlags",      "SetTraceLogCallback", "InitWindow",
                                             "SetTraceLogCallback", "SetTargetFPS",        "GetScreenWidth",
                                             "GetScreenHeight",     "WindowShouldClose",   "CloseWindow"};
  EXPECT_EQ(names, expected);
  for (const auto &call : c) {
    if (call.name == "SetTargetFPS") {
      EXPECT_EQ(call.args[0], 9999);
    }
  }
  EXPECT_EQ(WINDOW.width, 1280);
  EXPECT_EQ(WINDOW.height, 720);
  EXPECT_EQ(WINDOWF.x, 1280.0f);
  EXPECT_EQ(WINDOWF.y, 720.0f);
  // The state stays on the stack after run() although its record has been freed, so the pointer
  // may be compared but not followed.
  ASSERT_EQ(state_stack.length, 1u);
  EXPECT_NE(state_buf[0], nullptr);
}

// Released exactly once, after the last frame: after the WindowShouldClose
// that ended the loop.
TEST_F(Shell, ReleasesTheStateOnceAfterTheLastFrame) {
  // Zero frames covers a run whose loop body never executes. SetUp runs once per test, not per
  // pass, so release_count is reset in the loop.
  for (const int frames : {0, 3}) {
    fake::Script script;
    script.frames = frames;
    fake::reset(script);
    release_count = 0;
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(release_count, 1) << frames << " frames";
    EXPECT_EQ(releases[0].frame, frames);
    const auto &calls = fake::calls();
    // One past the last WindowShouldClose, which is the number of calls recorded once it was made.
    // If that call has index 40, loop_end is 41, and a free that saw only 40 calls came too early.
    std::size_t loop_end = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == "WindowShouldClose") loop_end = i + 1;
    EXPECT_GE(releases[0].calls, loop_end) << frames << " frames";
  }
}

TEST_F(Shell, EachFrameUpdatesThenDrawsTheTopState) {
  fake::Script script;
  script.frames = 3;
  script.frame_times = {0.0f, 0.25f, 0.5f};
  fake::reset(script);
  EXPECT_EQ(run(), 0);
  // Drops the start-up and shutdown calls, and IsKeyDown, so the number of keys an update polls is
  // not fixed here.
  const auto names =
      fake::names({"IsWindowReady", "IsKeyDown", "SetConfigFlags", "SetTraceLogCallback", "InitWindow",
                   "SetTargetFPS", "GetScreenWidth", "GetScreenHeight", "CloseWindow"});
  const std::vector<std::string> frame = {
      "WindowShouldClose", "IsWindowResized", "GetFrameTime",   "BeginDrawing", "BeginMode2D",
      "ClearBackground",   "DrawRectangleV",  "DrawRectangleV", "EndMode2D",    "EndDrawing"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
  // The check that ends the loop has no frame after it, so three frames give 3 * 10 + 1 = 31
  // names.
  expected.push_back("WindowShouldClose");
  EXPECT_EQ(names, expected);
  // The update saw each frame time: the last frame's camera rotation is their sum.
  double rotation = 0;
  // Argument 4 is the camera's rotation. Each frame overwrites the variable, so the last one
  // remains: 0 + 0.25 + 0.5 = 0.75.
  for (const auto &call : fake::calls())
    if (call.name == "BeginMode2D") rotation = call.args[4];
  EXPECT_FLOAT_EQ(rotation, 0.75f);
}

TEST_F(Shell, ReReadsTheScreenSizeOnlyInAResizedFrame) {
  // The size changes from frame 1 on, but is re-read only in frame 2.
  fake::Script script;
  script.frames = 3;
  script.resized_frames = {2};
  script.screen_from_frame = {{1, {1024, 768}}};
  fake::reset(script);
  EXPECT_EQ(run(), 0);
  std::vector<std::pair<double, double>> offsets;
  for (const auto &call : fake::calls())
    if (call.name == "BeginMode2D") offsets.emplace_back(call.args[0], call.args[1]);
  // The camera offset is half the screen size known to the shell. Frame 1 still has 1280 / 2 = 640
  // although the screen has already changed; frame 2 has 1024 / 2 = 512 and 768 / 2 = 384.
  const std::vector<std::pair<double, double>> expected = {{640, 360}, {640, 360}, {512, 384}};
  EXPECT_EQ(offsets, expected);
  EXPECT_EQ(WINDOW.width, 1024);
  EXPECT_EQ(WINDOWF.y, 768.0f);
}

TEST_F(Shell, WithoutAWindowExitsOneAndCreatesNothing) {
  // Empties the stack of any state from an earlier test, so the length of 0 checked at the end
  // shows that this run pushed none.
  stack_init();
  fake::Script script;
  script.window_ready = false;
  fake::reset(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake::names(), (std::vector<std::string>{"SetConfigFlags", "SetTraceLogCallback", "InitWindow",
                                                     "SetTraceLogCallback", "IsWindowReady"}));
  EXPECT_EQ(state_stack.length, 0u);
}

// Standard error and standard output in files while a body runs.
struct Outputs {
  std::string out, err;
};

// Redirects the descriptors themselves, not the stdio streams, so text written past stdio is
// caught too. Flushing first keeps earlier buffered text out of the files.
Outputs outputs_of(const std::function<void()> &body) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  dup2(fileno(out), STDOUT_FILENO);
  dup2(fileno(err), STDERR_FILENO);
  body();
  // The body's buffered text must reach the files before the descriptors are put back, or it would
  // land on the real output.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  // The duplicated descriptors share their offset with the file, which therefore stands at its
  // end; hence the rewind. Closing a tmpfile also deletes it.
  const auto text_of = [](std::FILE *f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  };
  return Outputs{text_of(out), text_of(err)};
}

struct FailureCase {
  const char *name;
  std::vector<std::pair<int, std::string>> log;  // what raylib logs in InitWindow
  std::string line;                              // on standard error, after "Tiltbat: cannot open a window: "
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the
// object's raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// Deriving from Shell brings its SetUp along, so each case starts from cleared globals.
class WindowFailure : public Shell, public ::testing::WithParamInterface<FailureCase> {};

const std::string kNoDisplay =
    "no usable display (is DISPLAY set to a running X server, or WAYLAND_DISPLAY to a running Wayland "
    "compositor?)";

TEST_P(WindowFailure, OneLineNamesTheCauseAndRaylibsLogStaysAsItWas) {
  fake::Script script;
  script.window_ready = false;
  script.init_log = GetParam().log;
  fake::reset(script);
  // Starts at a value run() is not expected to return, so the check on 1 depends on the body
  // having run.
  int status = -1;
  const Outputs o = outputs_of([&] { status = run(); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(o.err, "Tiltbat: cannot open a window: " + GetParam().line + "\n");
  std::string expected_out;
  // Indexed by raylib's log level, from LOG_ALL at 0 to LOG_FATAL at 6. LOG_WARNING is 4, so its
  // texts are expected as "WARNING: ...".
  const char *const prefixes[] = {"", "TRACE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "FATAL: "};
  for (const auto &[level, text] : GetParam().log) expected_out += prefixes[level] + text + "\n";
  EXPECT_EQ(o.out, expected_out);
}

// Display failures and an empty log give the general advice; other GLFW errors give the text after
// "Description: ". The error number alone does not decide: 65544 appears both with a missing
// display and with running out of descriptors, where the text is kept.
INSTANTIATE_TEST_SUITE_P(
    Shell, WindowFailure,
    ::testing::Values(
        FailureCase{"NoDisplayVariable",
                    {{LOG_WARNING,
                      "GLFW: Error: 65544 Description: X11: The DISPLAY environment variable is missing"},
                     {LOG_WARNING, "GLFW: Failed to initialize GLFW"}},
                    kNoDisplay},
        FailureCase{"NoXServer",
                    {{LOG_WARNING, "GLFW: Error: 65544 Description: X11: Failed to open display :77"},
                     {LOG_WARNING, "GLFW: Failed to initialize GLFW"}},
                    kNoDisplay},
        FailureCase{"NoCompositor",
                    {{LOG_WARNING, "GLFW: Error: 65544 Description: Wayland: Failed to connect to display"},
                     {LOG_WARNING, "GLFW: Failed to initialize GLFW"}},
                    kNoDisplay},
        FailureCase{"NothingLogged", {}, kNoDisplay},
        FailureCase{
            "DescriptorsRunOut",
            {{LOG_INFO, "Initializing raylib 5.0"},
             {LOG_WARNING,
              "GLFW: Error: 65544 Description: X11: Failed to create empty event pipe: Too many open files"},
             {LOG_WARNING, "GLFW: Failed to initialize GLFW"}},
            "X11: Failed to create empty event pipe: Too many open files"},
        // The first GLFW error is the cause; the later ones follow from it.
        FailureCase{"NoGlxFirstErrorCounts",
                    {{LOG_WARNING, "SYSTEM: Closest fullscreen videomode: 1280 x 720"},
                     {LOG_WARNING, "GLFW: Error: 65542 Description: GLX: GLX extension not found"},
                     {LOG_WARNING, "GLFW: Error: 65544 Description: X11: Something that followed"},
                     {LOG_WARNING, "GLFW: Failed to initialize Window"}},
                    "GLX: GLX extension not found"},
        // Without a GLFW error, the step that failed.
        FailureCase{"NoContextMadeCurrent",
                    {{LOG_WARNING, "SYSTEM: Closest fullscreen videomode: 1280 x 720"},
                     {LOG_WARNING, "PLATFORM: Failed to initialize graphics device"}},
                    "PLATFORM: Failed to initialize graphics device"}),
    ByName());

}  // namespace
