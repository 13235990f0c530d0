// What the Wayland sessions of the desktops that are worked over D-Bus
// (GNOME's mutter, KDE's KWin) share: a home of the compositor's user with
// its own session bus, and the small clients of the tests' own, run as that
// user, that reach the compositor's interfaces.
#ifndef TILTBAT_E2E_WAYLAND_DBUS_H
#define TILTBAT_E2E_WAYLAND_DBUS_H

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "wayland_compositor.h"

namespace e2e {

// Starts `argv` as the home's user with exactly `env`, standard input from
// `in_fd` (else /dev/null) and standard output to `out_fd` (else `log`);
// standard error goes to `log`. Returns its pid, or -1.
pid_t spawn_as(const DesktopHome &home, const std::vector<std::string> &argv,
               const std::vector<std::string> &env, const std::string &log, int in_fd = -1, int out_fd = -1);

// Runs `argv` to its end as spawn_as does; its exit status, or -1 when it
// did not end within `timeout_seconds` (it is killed then).
int run_as(const DesktopHome &home, const std::vector<std::string> &argv, const std::vector<std::string> &env,
           const std::string &log, double timeout_seconds = 30);

// A D-Bus session bus of its own for the home's user, at
// unix:path=<runtime>/bus; stopped on destruction.
class SessionBus {
 public:
  // Empty when it is up, else why not.
  std::string start(const DesktopHome &home);
  ~SessionBus() { support::end_process(pid_, SIGTERM); }
  std::string address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A client driven through a pipe, one command a line, that writes "ready"
// once set up and "ok" after each command done: it ends when its input
// closes, on destruction.
class LineClient {
 public:
  LineClient() = default;
  ~LineClient() { stop(); }
  LineClient(const LineClient &) = delete;
  LineClient &operator=(const LineClient &) = delete;

  // Starts it and waits for "ready"; false when that did not come (why is
  // in `log`).
  bool start(const DesktopHome &home, const std::vector<std::string> &argv,
             const std::vector<std::string> &env, const std::string &log);
  // Sends one command; true once the client said "ok".
  bool command(const std::string &line);
  void stop();

 private:
  bool reply_is(const char *expected);

  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  int from_ = -1;
  std::string pending_;
};

// The last lines of a log, to say why something did not start.
std::string log_tail(const std::string &path);

}  // namespace e2e

#endif
