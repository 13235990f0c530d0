/*
 * Tests the trace line from the text of a single number up to the descriptor it is written to.
 * Number texts are checked against a table and, over whole ranges of floats, by a judge that is
 * itself tried with wrong texts. The line is then checked in a plain buffer. For its writes,
 * StdoutRecords puts a socket in place of descriptor 1 until take() restores it and hands back
 * what arrived. The update and the frame loop run with keys held through a fake raylib, and the
 * death tests do their damage in a child process.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "case_names.h"
#include "fake_raylib.h"
#include "game.h"
#include "main.h"
#include "trace_judge.h"

using namespace tiltbat;
using trace_judge::judge;
using trace_judge::text_of;

namespace {

float from_bits(std::uint32_t b) {
  float v;
  // memcpy carries the bits over without breaking the aliasing rules and without a numeric
  // conversion: 0x00000001 becomes the smallest subnormal, not 1.0.
  std::memcpy(&v, &b, sizeof v);
  return v;
}

std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

constexpr float kSixtieth = 1.0f / 60.0f;

// x after k frames of holding Left at 60 frames per second, as the game
// computes it.
float left_moves(int k) {
  float x = 400.0f;
  // The steps are added one by one because each sum is rounded to a float: three moves give
  // 395.00003, where one subtraction of 5 would give 395. k = 0 leaves the starting 400.
  for (int i = 0; i < k; ++i) x = x + kSixtieth * -100.0f;
  return x;
}

struct TextCase {
  const char *name;
  float value;
  const char *text;
};

// In these rows plain form runs from 0.0001 to just below 1000000, and values outside take an
// exponent. Where two texts are equally near, the even digit is expected, so 1048576.75 ends in 8
// and not 7. The NaN rows all expect the same text, whatever their sign or payload.
const TextCase kTexts[] = {
    {"start_x", 400.0f, "400"},
    {"start_y", 560.0f, "560"},
    {"half", 0.5f, "0.5"},
    {"nearest_to_a_tenth", 0.1f, "0.1"},
    {"fraction_after_six_digits", 123456.7f, "123456.7"},
    {"negative", -12.5f, "-12.5"},
    {"zero", 0.0f, "0"},
    {"negative_zero", -0.0f, "-0"},
    {"six_nines", 999999.0f, "999999"},
    {"million", 1000000.0f, "1e+06"},
    {"seven_digits", 1234567.0f, "1.234567e+06"},
    {"ten_thousandth", 0.0001f, "0.0001"},
    {"hundred_thousandth", 0.00001f, "1e-05"},
    {"minus_million", -1000000.0f, "-1e+06"},
    {"tie_goes_down_to_even", 1048576.25f, "1.0485762e+06"},
    {"tie_goes_up_to_even", 1048576.75f, "1.0485768e+06"},
    {"one_frame_left", left_moves(1), "398.33334"},
    {"two_frames_left", left_moves(2), "396.6667"},
    {"three_frames_left", left_moves(3), "395.00003"},
    {"nearer_of_two_that_read_back", 1024.000244140625f, "1024.0002"},
    {"hundred_thousand", 100000.0f, "100000"},
    {"small_plain", -0.00015f, "-0.00015"},
    {"long_small_plain", 0.00012345679f, "0.00012345679"},
    {"just_below_a_ten_thousandth", from_bits(bits_of(0.0001f) - 1), "9.999999e-05"},
    {"large_exponent", 1e10f, "1e+10"},
    {"two_to_the_24", 16777216.0f, "1.6777216e+07"},
    {"smallest_subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
    {"negative_smallest_subnormal", -std::numeric_limits<float>::denorm_min(), "-1e-45"},
    {"largest_subnormal", from_bits(0x007fffff), "1.1754942e-38"},
    {"smallest_normal", std::numeric_limits<float>::min(), "1.1754944e-38"},
    {"largest_finite", std::numeric_limits<float>::max(), "3.4028235e+38"},
    {"negative_largest_finite", -std::numeric_limits<float>::max(), "-3.4028235e+38"},
    {"quiet_nan", std::numeric_limits<float>::quiet_NaN(), "NaN"},
    {"negative_nan", -std::numeric_limits<float>::quiet_NaN(), "NaN"},
    {"signalling_nan", std::numeric_limits<float>::signaling_NaN(), "NaN"},
    {"nan_with_payload_and_sign", from_bits(0xffc12345), "NaN"},
    {"infinity", std::numeric_limits<float>::infinity(), "+Inf"},
    {"negative_infinity", -std::numeric_limits<float>::infinity(), "-Inf"},
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class TraceNumber : public ::testing::TestWithParam<TextCase> {};

TEST_P(TraceNumber, WritesTheShortestExactText) {
  const TextCase &c = GetParam();
  EXPECT_EQ(text_of(c.value), c.text);
  // The table and the judge used by the sweeps below agree.
  EXPECT_EQ(judge(c.value, c.text), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, TraceNumber, ::testing::ValuesIn(kTexts), ByName());

// The judge must turn down texts that are close but wrong, or the sweeps
// prove nothing.
TEST(TraceJudge, RejectsNearMisses) {
  // 0.100000001 reads back to 0.1f and is refused for its length, and 4e+02 is the right value in
  // the wrong form, so reading back alone is not enough to pass.
  const TextCase wrong[] = {
      {"long_exact", 0.1f, "0.100000001"},
      {"exponent_too_early", 400.0f, "4e+02"},
      {"plain_too_late", 1000000.0f, "1000000"},
      {"plain_too_small", 0.00001f, "0.00001"},
      {"odd_tie", 1048576.25f, "1.0485763e+06"},
      {"trailing_zero", 0.5f, "0.50"},
      {"trailing_point", 400.0f, "400."},
      {"one_digit_exponent", 0.00001f, "1e-5"},
      {"padded_exponent", 0.00001f, "1e-005"},
      {"lost_sign", -0.0f, "0"},
      {"extra_sign", 12.5f, "+12.5"},
      {"does_not_read_back", left_moves(1), "398.3333"},
      {"longer_than_needed", 0.3f, "0.30000001"},
      {"farther_of_two_that_read_back", 1024.000244140625f, "1024.0003"},
      {"leading_zero", 5.0f, "05"},
      {"lower_case_nan", std::numeric_limits<float>::quiet_NaN(), "nan"},
      {"unsigned_infinity", std::numeric_limits<float>::infinity(), "Inf"},
  };
  for (const TextCase &c : wrong) EXPECT_NE(judge(c.value, c.text), "") << c.name;
}

// Checks the text of every float with bit patterns in [first, last].
int sweep(std::uint32_t first, std::uint32_t last) {
  int failures = 0;
  // The counter is wider than the patterns, so that a range ending at 0xffffffff ends instead of
  // starting again at 0.
  for (std::uint64_t b = first; b <= last; ++b) {
    const float v = from_bits(static_cast<std::uint32_t>(b));
    const std::string verdict = judge(v, text_of(v));
    if (!verdict.empty() && ++failures <= 10) ADD_FAILURE() << "bits 0x" << std::hex << b << ": " << verdict;
  }
  return failures;
}

// Every float within `ulps` steps of v, on both signs.
int sweep_around(float v, std::uint32_t ulps) {
  const std::uint32_t b = bits_of(std::fabs(v));
  // Without the clamp the unsigned difference would wrap: denorm_min has the pattern 1, and 1 -
  // 20000 would be a huge start above last, so nothing would be swept and the test would pass.
  const std::uint32_t first = b > ulps ? b - ulps : 0;
  const std::uint32_t last = std::min<std::uint32_t>(b + ulps, 0x7f7fffff);
  return sweep(first, last) + sweep(first | 0x80000000u, last | 0x80000000u);
}

TEST(TraceNumberSweep, EveryFloatWhereThePaddleIs) {
  const std::uint32_t first = bits_of(390.0f), last = bits_of(410.0f);
  EXPECT_EQ(sweep(first, last) + sweep(first | 0x80000000u, last | 0x80000000u), 0);
}

TEST(TraceNumberSweep, EveryFloatNearTheEdgesOfTheForms) {
  const float edges[] = {1000000.0f, 100000.0f, 0.0001f, 0.00001f, 1.0f, 16777216.0f, 1048576.0f};
  for (float edge : edges) EXPECT_EQ(sweep_around(edge, 20000), 0) << edge;
}

TEST(TraceNumberSweep, EveryFloatAtTheEndsOfTheRange) {
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::denorm_min(), 20000), 0);
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::min(), 20000), 0);
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::max(), 20000), 0);
}

TEST(TraceNumberSweep, RandomBitPatterns) {
  std::mt19937 random(20240611);
  int failures = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t b = static_cast<std::uint32_t>(random());
    failures += sweep(b, b);
  }
  EXPECT_EQ(failures, 0);
}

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
    // trace_line returns the length and writes no terminating zero, so the string is built from
    // both, and the byte after it must still hold the fill.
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
  std::free(allocate(64));
  ASSERT_EQ(alloc_count::total(), before_probe + 1);

  std::mt19937 random(7);
  char buf[trace_buffer_size];
  std::size_t total_length = 0;
  const long before = alloc_count::total();
  for (int i = 0; i < 10000; ++i) {
    total_length += trace_line(buf, from_bits(static_cast<std::uint32_t>(random())), left_moves(i % 4));
  }
  EXPECT_EQ(alloc_count::total(), before);
  EXPECT_GT(total_length, 0u);
}

// Standard output on one end of a packet socket: each write arrives as one
// record, so the records show how many writes there were and what each held.
class StdoutRecords {
 public:
  // Text still in stdio's buffer goes to the old output first, or it would arrive here as a
  // record. From then on descriptor 1 and ends_[0] are the same socket, and ends_[1] receives what
  // is written.
  StdoutRecords() {
    std::fflush(stdout);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(ends_[0], STDOUT_FILENO);
  }
  // Restores standard output when a test ended before its take(), as after a failed ASSERT. take()
  // sets saved_ to -1, so it does not run twice.
  ~StdoutRecords() {
    if (saved_ >= 0) take();
  }
  // Names the same open socket as descriptor 1, so status flags set through it hold for writes to
  // standard output too.
  int writer() const { return ends_[0]; }
  // Puts standard output back and returns the records, in order.
  std::vector<std::string> take() {
    // Flushed while descriptor 1 is still the socket, so buffered text counts as a record and does
    // not leak into the real output.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    close(ends_[0]);
    std::vector<std::string> records;
    char buf[2 * trace_buffer_size];
    ssize_t n;
    // Each recv returns one record. Both writing ends are closed by now, and MSG_DONTWAIT keeps an
    // empty queue from blocking; a result of 0 or -1 ends the loop.
    while ((n = recv(ends_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      records.emplace_back(buf, static_cast<std::size_t>(n));
    close(ends_[1]);
    return records;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(TracePosition, WritesTheWholeLineInOneWrite) {
  StdoutRecords out;
  trace_position(left_moves(1), 560.0f);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[398.33334, 560]\n"});
}

// The State is released with free and not delete, so the smart pointer needs this deleter.
struct FreeState {
  void operator()(State *s) const { std::free(s); }
};

class TraceFromUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    WINDOWF = Vector2{1280.0f, 720.0f};
    state.reset(game_init());
  }
  // Holds only while a Game lies at the start of the State block.
  const Game &game() const { return *reinterpret_cast<const Game *>(state.get()); }
  std::unique_ptr<State, FreeState> state;
};

TEST_F(TraceFromUpdate, OneLinePerFrameWithLeftHeld) {
  StdoutRecords out;
  fake::hold({KEY_LEFT});
  for (int i = 0; i < 3; ++i) game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(),
            (std::vector<std::string>{"[398.33334, 560]\n", "[396.6667, 560]\n", "[395.00003, 560]\n"}));
}

TEST_F(TraceFromUpdate, RightAloneOrNoKeyWritesNothing) {
  StdoutRecords out;
  game_update(state.get(), kSixtieth);
  fake::hold({KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  fake::hold({KEY_UP, KEY_DOWN});
  game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(), std::vector<std::string>{});
}

TEST_F(TraceFromUpdate, BothKeysWriteThePositionAfterTheMoveLeft) {
  StdoutRecords out;
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[398.33334, 560]\n"});
  // Written in the order of the update, left and then right from the rounded result, because the
  // comparison is exact and another order may round differently.
  EXPECT_EQ(game().paddle.position.x, 100.0f * kSixtieth + left_moves(1));
}

TEST_F(TraceFromUpdate, LeftWithNoTimePassedStillWrites) {
  StdoutRecords out;
  fake::hold({KEY_LEFT});
  game_update(state.get(), 0.0f);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[400, 560]\n"});
}

// Through the frame loop: a line for each frame in which Left is down, none
// for the first frame or for frames with Right alone.
TEST(TraceFromLoop, OneLineForEachFrameWithLeftDown) {
  // Three of the six key sets hold Left. The fourth frame moves to 395.00003, writes that and then
  // moves right; the fifth, with Right alone, writes nothing.
  fake::Script script;
  script.frames = 6;
  script.frame_times = {0.0f, kSixtieth, kSixtieth, kSixtieth, kSixtieth, kSixtieth};
  script.keys = {{}, {KEY_LEFT}, {KEY_LEFT}, {KEY_LEFT, KEY_RIGHT}, {KEY_RIGHT}, {}};
  fake::reset(script);
  StdoutRecords out;
  const int status = run();
  const auto records = out.take();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], "[398.33334, 560]\n");
  EXPECT_EQ(records[1], "[396.6667, 560]\n");
  EXPECT_EQ(records[2], "[395.00003, 560]\n");
}

// A closed, full or stalled output loses the line and nothing else: the
// update finishes and nothing is tried again.
TEST_F(TraceFromUpdate, GoesOnWhenTheOutputIsClosed) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  close(STDOUT_FILENO);
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  // The comma operator clears errno, makes the call and reads errno with nothing in between that
  // could change it; 0 would mean that the write did not fail.
  const int write_error = (errno = 0, trace_position(1.0f, 2.0f), errno);
  // Put back before the checks, so that their messages can be printed.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(write_error, EBADF);
  EXPECT_EQ(game().camera.rotation, kSixtieth);
}

TEST_F(TraceFromUpdate, GoesOnWhenTheOutputIsFull) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  // On Linux each write to this device fails with ENOSPC. Descriptor 1 keeps it open after full is
  // closed.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  close(full);
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  const int write_error = (errno = 0, trace_position(1.0f, 2.0f), errno);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(write_error, ENOSPC);
  EXPECT_EQ(game().camera.rotation, kSixtieth);
}

TEST_F(TraceFromUpdate, DoesNotRetryWhenTheOutputWouldBlock) {
  StdoutRecords out;
  // Without the flag the trace write would wait for room that nobody makes, and the test would
  // hang. One-byte records then fill the queue until send refuses.
  fcntl(out.writer(), F_SETFL, O_NONBLOCK);
  int queued = 0;
  while (send(out.writer(), "x", 1, MSG_DONTWAIT) == 1) ++queued;
  ASSERT_GT(queued, 0);
  fake::hold({KEY_LEFT});
  for (int i = 0; i < 3; ++i) game_update(state.get(), kSixtieth);
  const auto records = out.take();
  // Exactly the filler records: had a line got in, at once or on a later try, there would be more.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(queued));
  EXPECT_EQ(game().paddle.position.x, left_moves(3));
}

// A closed standard descriptor would be taken by the next file opened: the
// trace lines would land in it, or a driver's warnings in the X connection.
// Held, the closed ones stay out of the way, unwritable on 0 and 1 and
// writable to nowhere on 2; the open ones are left as they are.
TEST(HoldStandardDescriptorsDeathTest, FillsEveryClosedOneAndOnlyThose) {
  // The bits of closed stand for the descriptors 0, 1 and 2, so 1 to 7 covers every non-empty set;
  // 5 closes 0 and 2 and leaves 1.
  for (int closed = 1; closed < 8; ++closed) {
    // The block runs in a child process, so the test keeps its own descriptors. The outcome comes
    // back as the exit code, as the child's standard error may be closed.
    EXPECT_EXIT(
        {
          struct stat before[3];
          for (int fd = 0; fd < 3; ++fd) {
            if (closed & (1 << fd)) close(fd);
            else fstat(fd, &before[fd]);
          }
          hold_standard_descriptors();
          bool ok = open("/dev/null", O_RDONLY) > STDERR_FILENO;
          for (int fd = 0; fd < 3; ++fd) {
            struct stat now;
            ok = ok && fstat(fd, &now) == 0;
            if (!(closed & (1 << fd))) {
              ok = ok && now.st_dev == before[fd].st_dev && now.st_ino == before[fd].st_ino;
              continue;
            }
            const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
            ok = ok && mode == (fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
          }
          if (closed & 2) {
            errno = 0;
            // A write to a descriptor opened only for reading fails with EBADF, the same error as
            // on a closed one.
            ok = ok && write(STDOUT_FILENO, "x", 1) == -1 && errno == EBADF;
          }
          if (closed & 4) ok = ok && write(STDERR_FILENO, "x", 1) == 1;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "closed: " << ((closed & 1) ? "0 " : "") << ((closed & 2) ? "1 " : "")
        << ((closed & 4) ? "2" : "");
  }
}

TEST(HoldStandardDescriptors, LeavesAnOpenOutputAlone) {
  StdoutRecords out;
  hold_standard_descriptors();
  trace_position(0.5f, 560.0f);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[0.5, 560]\n"});
}

// No handler of its own: a reader that has gone away ends the process the
// default way.
TEST(TracePositionDeathTest, BrokenPipeKillsTheProcess) {
  // The reading end is closed before the write, so the write raises SIGPIPE. SIG_DFL undoes an
  // ignored signal the child may have inherited. Codes 2 and 0, from a failed pipe or a write that
  // returned, both fail the test.
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(2);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        trace_position(1.0f, 2.0f);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
