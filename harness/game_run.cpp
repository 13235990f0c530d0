/*
 * Starts a program in a child process with a chosen environment, directory and standard streams,
 * then follows it by polling. GameRun forks in its constructor; running() reaps the child without
 * blocking, and the waits for a frame or an exit are built on it. PipedRun gives the child a pipe
 * for standard output and collects what arrives. Once the child is reaped, pid_ is -1 and status_
 * holds the result.
 */
#include "game_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "harness.h"

extern char **environ;

namespace e2e {

namespace {

// The inherited DISPLAY is dropped first, so without with_display the child gets none from this
// process.
std::vector<std::string> environment_for(const std::string &display, const RunOptions &o) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  if (o.with_display) env.push_back("DISPLAY=" + display);
  env.insert(env.end(), o.env.begin(), o.env.end());
  return env;
}

}  // namespace

GameRun::GameRun(const Xvfb *server, RunOptions o) : server_(server) {
  dir_ = o.working_dir.empty() ? make_temp_dir() : o.working_dir;
  if (o.working_dir.empty()) owned_dirs_.push_back(dir_);
  const std::string logs = make_temp_dir();
  owned_dirs_.push_back(logs);
  stdout_path_ = o.stdout_path.empty() ? logs + "/stdout.txt" : o.stdout_path;
  stderr_path_ = logs + "/stderr.txt";
  const std::string program = o.program.empty() ? TILTBAT_BINARY : o.program;
  std::vector<std::string> env = environment_for(server != nullptr ? server->name() : "", o);

  started_ = support::Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // A broken pipe takes its default action in the game, whatever this
    // process does with it.
    signal(SIGPIPE, SIG_DFL);
    const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    // If descriptor 2 was free, open may return 2 itself; dup2 then changes nothing and a close
    // would lose the stream.
    if (err != 2) close(err);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (null != 0) close(null);
    // Standard output last, so that a closed one stays closed.
    if (o.stdout_fd >= 0) {
      dup2(o.stdout_fd, 1);
    } else if (stdout_path_ == "-closed") {
      close(1);
    } else {
      const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      if (out != 1) close(out);
    }
    // Comes after the opens, so relative output paths resolve against the parent's directory. Exit
    // codes 124 to 127 tell which step failed, and _exit skips the exit handlers inherited from
    // the parent.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    if (o.unprivileged) {
      const gid_t nogroup = 65534;
      const uid_t nobody = 65534;
      // Groups go first: after setuid the child no longer has the right to change them.
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(125);
    }
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (o.max_open_files > 0) {
      // Only the standard three then, whatever this process holds open.
      closefrom(3);
      const rlimit limit{static_cast<rlim_t>(o.max_open_files), static_cast<rlim_t>(o.max_open_files)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
    }
    std::vector<std::string> words = o.launcher;
    words.push_back(program);
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // execve doesn't search PATH, so the first word, the launcher's if there is one, must be a
    // path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

GameRun::~GameRun() {
  if (running()) kill_now(SIGKILL);
  std::error_code ignored;
  for (const auto &d : owned_dirs_) std::filesystem::remove_all(d, ignored);
}

bool GameRun::running() {
  // A pid of -1 must not reach waitpid or kill, where it means any child or every process that may
  // be signalled.
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) ended(status);
  pid_ = -1;
  return false;
}

void GameRun::ended(int status) {
  wait_status_ = status;
  // An exit code of 3 gives 3; death by SIGKILL (9) gives 137, as in a shell.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void GameRun::kill_now(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status = 0;
  // Blocks without a time limit, so the signal has to be one that ends the child.
  waitpid(pid_, &status, 0);
  ended(status);
  pid_ = -1;
}

bool GameRun::wait_for_first_frame(double timeout_seconds) {
  const bool seen = support::wait_until(
      [&] {
        // An early death ends the wait too; the unset first_frame_ then makes the result false.
        if (!running()) return true;
        if (window_ == 0) window_ = server_->find_window("Tiltbat");
        // The camera puts the field's centre, (400, 300), mid-window, and the paddle starts at y
        // 560, so a drawn frame is red there.
        if (window_ == 0 || server_->pixel(server_->width() / 2, server_->height() / 2) != kRed) return false;
        first_frame_ = support::Clock::now();
        return true;
      },
      timeout_seconds);
  return seen && first_frame_ != support::Clock::time_point{};
}

int GameRun::wait_exit(double timeout_seconds) {
  // On a timeout the child is left running and -1 is returned.
  return support::wait_until([&] { return !running(); }, timeout_seconds, 0.005) ? status_ : -1;
}

std::string GameRun::stdout_text() const { return support::read_file(stdout_path_); }

std::string GameRun::stderr_text() const { return support::read_file(stderr_path_); }

PipedRun::PipedRun(const Xvfb *server) {
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of the game; the copy dup2 makes as
  // descriptor 1 lacks the flag and survives.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  reader_ = ends[0];
  RunOptions o;
  o.stdout_fd = ends[1];
  run_ = std::make_unique<GameRun>(server, o);
  // While this process held a write end, the reader would never see the end of the output.
  close(ends[1]);
  fcntl(reader_, F_SETFL, O_NONBLOCK);
}

PipedRun::~PipedRun() { close_reader(); }

bool PipedRun::read_until(std::string &text, const std::string &part, double timeout_seconds) {
  bool open = true;
  support::wait_until(
      [&] {
        while (open) {
          char buffer[4096];
          const ssize_t n = read(reader_, buffer, sizeof buffer);
          if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            continue;
          }
          // Nothing yet, or the end (0) or an error.
          open = n < 0 && errno == EAGAIN;
          break;
        }
        // Searches all the text gathered so far, so a part split between two reads is still found.
        // The end of the output stops the wait early.
        return !open || text.find(part) != std::string::npos;
      },
      timeout_seconds, 0.05);
  return text.find(part) != std::string::npos;
}

void PipedRun::close_reader() {
  if (reader_ >= 0) close(reader_);
  // Makes a second call harmless, as when the destructor follows an explicit close.
  reader_ = -1;
}

bool wait_for_output(const GameRun &run, const std::string &text, int count, double timeout_seconds) {
  return support::wait_until(
      [&] {
        const std::string out = run.stdout_text();
        int found = 0;
        // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
        for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
        return found >= count;
      },
      timeout_seconds, 0.01);
}

}  // namespace e2e
