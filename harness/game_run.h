// The real game binary run on a server, with its output in files.
#ifndef TILTBAT_E2E_GAME_RUN_H
#define TILTBAT_E2E_GAME_RUN_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "x_server.h"

namespace e2e {

struct RunOptions {
  std::string working_dir;       // default: a fresh temporary directory, removed afterwards
  bool unprivileged = false;     // run as nobody:nogroup
  bool with_display = true;      // false: DISPLAY is removed from the environment
  std::vector<std::string> env;  // extra NAME=value entries
  std::string stdout_path;       // default: <working_dir>/stdout.txt; "-closed" closes fd 1
  int stdout_fd = -1;            // when set: fd 1 is this descriptor (a pipe end), not a file
  std::string program;           // default: the built game
  int max_open_files = 0;        // when set: the game's descriptor limit (ulimit -n)
  // Runs the program through this command (an emulator such as qemu-aarch64),
  // its first word an absolute path; empty: the program itself.
  std::vector<std::string> launcher;
};

// The game running on a server; killed on destruction if still running.
class GameRun {
 public:
  GameRun(const Xvfb *server, RunOptions options = {});
  ~GameRun();
  GameRun(const GameRun &) = delete;
  GameRun &operator=(const GameRun &) = delete;

  // Waits until the window exists and shows a drawn frame (the field's red
  // at the screen centre). Returns false on timeout.
  bool wait_for_first_frame(double timeout_seconds = 20);
  // Waits for the process to end; returns its exit status, 128 + signal
  // when killed, or -1 on timeout.
  int wait_exit(double timeout_seconds = 20);
  // How it ended, as waitpid told (WIFSIGNALED, WTERMSIG); -1 while running.
  // wait_exit's number cannot tell exit(143) from death by SIGTERM.
  int wait_status() const { return wait_status_; }
  void kill_now(int signal);
  bool running();
  pid_t pid() const { return pid_; }  // -1 once it has ended

  std::string stdout_text() const;
  std::string stderr_text() const;
  const std::string &working_dir() const { return dir_; }
  Window window() const { return window_; }
  support::Clock::time_point started() const { return started_; }
  support::Clock::time_point first_frame_seen() const { return first_frame_; }

 private:
  void ended(int status);

  const Xvfb *server_;
  pid_t pid_ = -1;
  int status_ = -1;
  int wait_status_ = -1;
  std::string dir_, stdout_path_, stderr_path_;
  std::vector<std::string> owned_dirs_;  // removed when the run is destroyed
  Window window_ = 0;
  support::Clock::time_point started_, first_frame_;
};

// The game with its standard output on a pipe, whose reading end the test
// holds; the run is the last to go.
class PipedRun {
 public:
  explicit PipedRun(const Xvfb *server);
  ~PipedRun();
  PipedRun(const PipedRun &) = delete;
  PipedRun &operator=(const PipedRun &) = delete;

  GameRun &game() { return *run_; }
  // Reads the output into `text` until it holds `part`; false on timeout or
  // at its end.
  bool read_until(std::string &text, const std::string &part, double timeout_seconds = 20);
  // Closes the reading end, as a reader that goes away does.
  void close_reader();

 private:
  int reader_ = -1;
  std::unique_ptr<GameRun> run_;
};

// Waits until the game's output holds `text`, `count` times over.
bool wait_for_output(const GameRun &run, const std::string &text, int count = 1, double timeout_seconds = 20);

}  // namespace e2e

#endif
