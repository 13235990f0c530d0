// The trace line's one write to descriptor 1: whole, not retried, lost on a
// closed or full output, kept from a file that would take a closed standard
// descriptor's place, and fatal on a broken pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "case_names.h"
#include "game.h"
#include "game_fixture.h"
#include "stdout_records.h"

using namespace tiltbat;

namespace {

TEST(TracePosition, WritesTheWholeLineInOneWrite) {
  StdoutRecords out;
  trace_position(left_moves(1), 560.0f);
  EXPECT_EQ(out.take(), std::vector<std::string>{"[398.33334, 560]\n"});
}

// A closed, full or stalled output loses the line and nothing else: the
// update finishes and nothing is tried again.
struct LostOutputCase {
  const char *name;
  int (*replace_stdout)();  // puts the output in place; 0 or -1
  int error;                // what the write then fails with
};

void PrintTo(const LostOutputCase &c, std::ostream *os) { *os << c.name; }

int close_stdout() { return close(STDOUT_FILENO); }

int full_stdout() {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) return -1;
  const int result = dup2(full, STDOUT_FILENO);
  close(full);
  return result < 0 ? -1 : 0;
}

class LostOutput : public GameFixture, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, LosesTheLineAndTheUpdateGoesOn) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int replaced = GetParam().replace_stdout();
  fake::hold({KEY_LEFT, KEY_RIGHT});
  game_update(state.get(), kSixtieth);
  const int write_error = (errno = 0, trace_position(1.0f, 2.0f), errno);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ASSERT_EQ(replaced, 0);
  EXPECT_EQ(write_error, GetParam().error);
  EXPECT_EQ(game().camera.rotation, kSixtieth);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutput,
                         ::testing::Values(LostOutputCase{"Closed", close_stdout, EBADF},
                                           LostOutputCase{"Full", full_stdout, ENOSPC}),
                         ByName());

using TraceDescriptorGame = GameFixture;

TEST_F(TraceDescriptorGame, DoesNotRetryWhenTheOutputWouldBlock) {
  StdoutRecords out;
  fcntl(out.writer(), F_SETFL, O_NONBLOCK);
  int queued = 0;
  while (send(out.writer(), "x", 1, MSG_DONTWAIT) == 1) ++queued;
  ASSERT_GT(queued, 0);
  fake::hold({KEY_LEFT});
  for (int i = 0; i < 3; ++i) game_update(state.get(), kSixtieth);
  const auto records = out.take();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(queued));
  EXPECT_EQ(game().paddle.position.x, left_moves(3));
}

// A closed standard descriptor would be taken by the next file opened: the
// trace lines would land in it, or a driver's warnings in the X connection.
// Held, the closed ones stay out of the way, unwritable on 0 and 1 and
// writable to nowhere on 2; the open ones are left as they are.
TEST(HoldStandardDescriptorsDeathTest, FillsEveryClosedOneAndOnlyThose) {
  for (int closed = 1; closed < 8; ++closed) {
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
