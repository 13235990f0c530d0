// What the unit tests, the end-to-end tests and the benchmarks all need:
// waits, files and directories, float bit patterns, and helper processes
// (servers, window managers, compositors) started and stopped for a test.
#ifndef TILTBAT_TEST_SUPPORT_H
#define TILTBAT_TEST_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace support {

using Clock = std::chrono::steady_clock;

// Seconds between two instants.
double seconds(Clock::time_point from, Clock::time_point to);

void sleep_for(double seconds);

// Asks `done` every `poll_seconds` until it holds or the time is up;
// returns its last answer.
bool wait_until(const std::function<bool()> &done, double timeout_seconds, double poll_seconds = 0.002);

inline float float_of(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);

// Every entry of a directory, hidden ones included, sorted; empty when it
// cannot be listed.
std::vector<std::string> directory_entries(const std::string &dir);

// A fresh directory <temp>/tiltbat-<tag>-XXXXXX with `mode`; throws when
// none can be made.
std::string make_temp_dir(const std::string &tag, mode_t mode = 0700);

// A fresh temporary directory, removed with all it holds on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string &tag, mode_t mode = 0700) : path_(make_temp_dir(tag, mode)) {}
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string &text, const std::string &part);
// How many lines of `text` are `line` exactly.
int count_lines(const std::string &text, const std::string &line);

// How a helper process starts: standard input from `in` (else /dev/null),
// standard output to `out` (else `log`), standard error to `log` (appended;
// else /dev/null), no other descriptor of this process's but `keep`. It
// gets SIGTERM when the thread that started it ends, so that a test killed
// at its time limit takes its servers with it.
struct Spawn {
  std::vector<std::string> argv;   // argv[0] is looked up in PATH unless it holds a slash
  std::vector<std::string> env;    // NAME=value entries over the inherited environment
  std::vector<std::string> unset;  // names left out of the inherited environment
  bool clean_env = false;          // true: exactly `env`, nothing inherited
  std::string log;
  int in = -1;
  int out = -1;
  int keep = -1;
  bool as_nobody = false;  // run as nobody:nogroup when this process is root
  bool own_group = false;  // in a process group of its own, which ends with it
};

// Starts a helper process; its pid, or -1.
pid_t spawn(const Spawn &spawn);

// Ends `pid` by `signal` and reaps it, its whole group with `group` (with
// SIGKILL when it lingers); `pid` becomes -1. Nothing for pid <= 0.
void end_process(pid_t &pid, int signal, bool group = false);

// A helper process of a test's: a server, a window manager, a compositor.
// It may have a temporary home of its own (HOME is set to it), which is
// removed with it; it is ended by SIGTERM on destruction.
class HelperProcess {
 public:
  // With a non-empty `home_tag`, a fresh home readable by all.
  explicit HelperProcess(const std::string &home_tag = "");
  ~HelperProcess();
  HelperProcess(const HelperProcess &) = delete;
  HelperProcess &operator=(const HelperProcess &) = delete;

  // False when it cannot be started.
  bool start(const Spawn &spawn);
  // Waits until `ready` holds while it runs; false when it ended first or
  // the time is up.
  bool wait_ready(const std::function<bool()> &ready, double timeout_seconds);
  bool running();
  // Sends `signal` and leaves it running (SIGSTOP, SIGCONT).
  void signal(int signal) const;
  // Ends it by `signal` and reaps it; nothing once it has ended.
  void end(int signal = SIGTERM) { end_process(pid_, signal, group_); }
  // Ends it, and with a home, every process that has that home.
  void end_all();

  const std::string &home() const { return home_; }
  pid_t pid() const { return pid_; }

 private:
  std::string home_;
  pid_t pid_ = -1;
  bool group_ = false;
};

}  // namespace support

#endif
