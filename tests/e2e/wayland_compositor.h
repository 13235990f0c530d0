// What the sessions of sway and weston share: a home of the compositor's
// own, the compositor run as nobody when the test is root, and commands.
#ifndef TILTBAT_E2E_WAYLAND_COMPOSITOR_H
#define TILTBAT_E2E_WAYLAND_COMPOSITOR_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "captured_images.h"
#include "harness.h"

namespace e2e {

// A command's standard output, and whether it exited 0.
bool run_command(const std::string &command, std::string *out = nullptr);

// A compositor's process: a home directory with a runtime directory
// `home/run` (0700), both owned by the user it runs as (nobody under root,
// as compositors refuse root); its output goes to `home/log`.
class Compositor {
 public:
  Compositor();
  Compositor(const Compositor &) = delete;
  Compositor &operator=(const Compositor &) = delete;

  // Starts `argv` with exactly `env` (HOME and XDG_RUNTIME_DIR added), the
  // descriptor `keep` (if any) left open. False when it cannot be started.
  bool spawn(const std::vector<std::string> &argv, std::vector<std::string> env, int keep = -1);
  // The first socket in the runtime directory whose name starts with
  // `prefix`, or "" while there is none.
  std::string socket(const std::string &prefix) const;
  // Ends it by `signal` and reaps it.
  void end(int signal) { process_.end(signal); }
  bool running() { return process_.running(); }

  const std::string &home() const { return process_.home(); }
  const std::string &runtime() const { return runtime_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  std::string log() const { return read_file(home() + "/log"); }
  // The command prefix that runs a client as the compositor's user with
  // its environment.
  std::string as_client(const std::vector<std::string> &env) const;

 private:
  support::HelperProcess process_{"compositor"};
  std::string runtime_;
  uid_t uid_;
  gid_t gid_;
};

}  // namespace e2e

#endif
