// The trace line: its form, made without allocating, and when the update
// and the frame loop write it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "game.h"
#include "game_fixture.h"
#include "main.h"
#include "raylib_fake.h"
#include "stdout_records.h"
#include "test_support.h"
#include "trace_judge.h"

using namespace tiltbat;
using support::float_of;

namespace {

TEST(TraceLine, BracketsTwoNumbersAndEndsTheLine) {
  struct LineCase {
    float x, y;
    const char *line;
  };
  const LineCase cases[] = {
      {left_moves(1), 560.0f, "[398.33334, 560]\n"},
      {-1000000.0f, 560.0f, "[-1e+06, 560]\n"},
      {-0.0f, 0.5f, "[-0, 0.5]\n"},
      {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), "[NaN, -Inf]\n"},
      {-1.1754942e-38f, -0.00012345679f, "[-1.1754942e-38, -0.00012345679]\n"},
  };
  for (const LineCase &c : cases) {
    char buf[trace_buffer_size];
    // The fill shows a stray write: were a byte put after the returned length, buf[length] would
    // no longer be '#'. This needs every line here to be shorter than the buffer.
    std::memset(buf, '#', sizeof buf);
    const std::size_t length = trace_line(buf, c.x, c.y);
    EXPECT_EQ(std::string(buf, length), c.line);
    EXPECT_EQ(buf[length], '#') << "nothing is written past the line";
  }
}

TEST(TraceLine, FormsWithoutAllocating) {
  // The counter sees allocations at all.
  void *(*volatile allocate)(std::size_t) = std::malloc;
  const long before_probe = alloc_count::total();
  // The call goes through a volatile pointer because the compiler may otherwise drop a malloc and
  // free pair, and the probe would count nothing.
  std::free(allocate(64));
  ASSERT_EQ(alloc_count::total(), before_probe + 1);

  // A fixed seed gives the same 10000 bit patterns in each run.
  std::mt19937 random(7);
  char buf[trace_buffer_size];
  std::size_t total_length = 0;
  // Everything the loop needs is set up before this count, so a difference can come only from the
  // loop.
  const long before = alloc_count::total();
  for (int i = 0; i < 10000; ++i) {
    total_length += trace_line(buf, float_of(static_cast<std::uint32_t>(random())), left_moves(i % 4));
  }
  EXPECT_EQ(alloc_count::total(), before);
  EXPECT_GT(total_length, 0u);
}

using TraceLineGame = GameFixture;

TEST_F(TraceLineGame, OneLinePerFrameWithLeftHeld) {
  StdoutRecords out;
  fake::hold({KEY_LEFT});
  for (int i = 0; i < 3; ++i) game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(),
            (std::vector<std::string>{"[398.33334, 560]\n", "[396.6667, 560]\n", "[395.00003, 560]\n"}));
}

TEST_F(TraceLineGame, RightAloneOrNoKeyWritesNothing) {
  StdoutRecords out;
  game_update(state.get(), kSixtieth);
  fake::hold({KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  fake::hold({KEY_UP, KEY_DOWN});
  game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(), std::vector<std::string>{});
}

// The line shows x between the two moves: 398.33334 after the left one, while the update ends at
// 400. A line written at the end of the update would read [400, 560].
TEST_F(TraceLineGame, BothKeysWriteThePositionAfterTheMoveLeft) {
  StdoutRecords out;
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[398.33334, 560]\n"});
  EXPECT_EQ(game().paddle.position.x, 400.0f);  // right after left: back where it was
}

// The line follows the key and not a change of x, which stays at 400 when the time is 0.
TEST_F(TraceLineGame, LeftWithNoTimePassedStillWrites) {
  StdoutRecords out;
  fake::hold({KEY_LEFT});
  game_update(state.get(), 0.0f);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[400, 560]\n"});
}

// Through the frame loop: a line for each frame in which Left is down, none
// for the first frame or for frames with Right alone.
TEST(TraceFromLoop, OneLineForEachFrameWithLeftDown) {
  // Frame times and key sets are given per frame, and three of the six sets hold Left. In the
  // fourth frame Right is down too, yet its line reads 395.00003, the x before the move right.
  fake::Script script;
  script.frames = 6;
  script.frame_times = {0.0f, kSixtieth, kSixtieth, kSixtieth, kSixtieth, kSixtieth};
  script.keys = {{}, {KEY_LEFT}, {KEY_LEFT}, {KEY_LEFT, KEY_RIGHT}, {KEY_RIGHT}, {}};
  fake::reset(script);
  StdoutRecords out;
  const int status = run();
  const auto records = out.take();
  EXPECT_EQ(status, 0);
  // The size is asserted because the lines below index the records.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "[398.33334, 560]\n");
  EXPECT_EQ(records[1], "[396.6667, 560]\n");
  EXPECT_EQ(records[2], "[395.00003, 560]\n");
}

}  // namespace
