/*
 * Runs helper programs as the home's user, and talks to some of them. Everything starts through
 * spawn_as: run_as waits for an exit status, SessionBus waits for a socket to appear, and
 * LineClient keeps two pipes open and matches each line it sends with one reply line. The waits
 * have time limits, so a helper that hangs becomes a failure result.
 */
#include "wayland_dbus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "needs.h"

namespace e2e {

pid_t spawn_as(const DesktopHome &home, const std::vector<std::string> &argv,
               const std::vector<std::string> &env, const std::string &log, int in_fd, int out_fd) {
  support::Spawn spawn;
  spawn.argv = argv;
  spawn.env = env;
  spawn.clean_env = true;
  spawn.log = log;
  spawn.in = in_fd;
  spawn.out = out_fd;
  // The home's user is nobody when this process is root.
  spawn.as_nobody = home.uid() != geteuid();
  return support::spawn(spawn);
}

int run_as(const DesktopHome &home, const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &log, double timeout_seconds) {
  const pid_t pid = spawn_as(home, argv, env, log);
  if (pid < 0) return -1;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the program runs, so the wait can give up in time; after
  // the kill, a blocking waitpid reaps it.
  if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string SessionBus::start(const DesktopHome &home) {
  const std::string dbus_daemon = find_program("dbus-daemon");
  if (dbus_daemon.empty()) return "dbus-daemon is not installed";
  const std::string socket = home.runtime() + "/bus";
  // With --nofork the daemon stays the process that was started, so pid_ is the one the destructor
  // ends.
  pid_ =
      spawn_as(home, {dbus_daemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
               {"PATH=/usr/bin:/bin", "HOME=" + home.dir(), "XDG_RUNTIME_DIR=" + home.runtime()},
               home.dir() + "/dbus.log");
  if (!home.wait_for_socket("bus", 10))
    return "the session bus did not start: " + log_tail(home.dir() + "/dbus.log");
  address_ = "unix:path=" + socket;
  return "";
}

bool LineClient::start(const DesktopHome &home, const std::vector<std::string> &argv,
                       const std::vector<std::string> &env, const std::string &log) {
  stop();
  int in[2], out[2];
  // Close-on-exec keeps this process's ends out of programs started later; a stray copy of the
  // write end would hide the end of input from the client.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_ = spawn_as(home, argv, env, log, in[0], out[1]);
  // The client's ends are closed here so that its exit shows up as end of file on from_.
  close(in[0]);
  close(out[1]);
  to_ = fdopen(in[1], "w");
  from_ = out[0];
  fcntl(from_, F_SETFL, O_NONBLOCK);
  return pid_ > 0 && reply_is("ready");
}

bool LineClient::command(const std::string &line) {
  if (to_ == nullptr) return false;
  std::fprintf(to_, "%s\n", line.c_str());
  std::fflush(to_);
  return reply_is("ok");
}

bool LineClient::reply_is(const char *expected) {
  // A client that hangs must not hang the test.
  bool open = true;
  const auto line_came = [&] {
    // Reads until a full line is held or nothing more is there. EAGAIN leaves the pipe open for
    // the next poll; end of file or another error ends the wait.
    while (open && pending_.find('\n') == std::string::npos) {
      char buffer[256];
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) {
        open = n < 0 && errno == EAGAIN;
        break;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return !open || pending_.find('\n') != std::string::npos;
  };
  if (!wait_until(line_came, 20, 0.001)) return false;
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) return false;
  const std::string line = pending_.substr(0, end);
  // Bytes after the newline stay for the next reply: "ok\nre" yields "ok" and keeps "re".
  pending_.erase(0, end + 1);
  return line == expected;
}

void LineClient::stop() {
  // Closing the client's input comes before the wait below, because that is what tells it to
  // finish.
  if (to_ != nullptr) fclose(to_);
  to_ = nullptr;
  if (from_ >= 0) close(from_);
  from_ = -1;
  pending_.clear();
  if (pid_ > 0) {
    // It ends at the end of its input; one that does not is ended.
    int status;
    if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5))
      support::end_process(pid_, SIGTERM);
  }
  pid_ = -1;
}

std::string log_tail(const std::string &path) {
  const std::string text = read_file(path);
  std::size_t start = text.size();
  for (int lines = 0; lines < 6 && start > 1; ++lines) {
    // Starting at start - 2 steps over the newline that ends the line in question. For "a\nb\n",
    // start goes from 4 to 2, then to 0.
    const std::size_t newline = text.rfind('\n', start - 2);
    start = newline == std::string::npos ? 0 : newline + 1;
  }
  return text.substr(start);
}

}  // namespace e2e
