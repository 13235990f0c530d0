// Endings that do not come through the window: signals that ask the
// program to stop, and a display connection that breaks. Either way the
// frame capture is finished first, so that no recording or screenshot is
// lost (raylib 5.0 loses them).
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "rcore.h"

using rl::core;

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

volatile std::sig_atomic_t requested_by = 0;
bool installed[kEndingCount];
struct sigaction previous[kEndingCount];

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

extern "C" void on_ending_signal(int signal) {
  requested_by = signal;
  // A second one, while the shutdown saves, takes its default action.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int i = 0; i < kEndingCount; ++i) {
    if (installed[i]) sigaction(kEndingSignals[i], &plain, nullptr);
  }
}

}  // namespace

namespace rl {

sigset_t endings_begin() {
  // A write past the file size limit (a capture, or the log on standard
  // output) fails with EFBIG instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = ending_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  return before;
}

void endings_unblock(const sigset_t &before) { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

void endings_install(const sigset_t &before) {
  struct sigaction ask {};
  ask.sa_handler = on_ending_signal;
  ask.sa_flags = SA_RESTART;
  sigemptyset(&ask.sa_mask);
  for (int i = 0; i < kEndingCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous[i]);
    // One ignored by whoever started us (nohup) stays ignored.
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (installed[i]) sigaction(kEndingSignals[i], &ask, nullptr);
  }
  endings_unblock(before);
  // This thread takes them; every other one blocks them.
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool ending_requested() { return requested_by != 0; }

void endings_finish() {
  const int signal = requested_by;
  for (int i = 0; i < kEndingCount; ++i) {
    if (installed[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  if (signal == 0) return;
  // Ended the way the signal would have ended it, for the shell to see.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void display_lost(const char *kind, const char *display_name) {
  TraceLog(LOG_WARNING, "PLATFORM: Lost the connection to the display %s: saving the captures", display_name);
  capture_rescue();
  std::fprintf(stderr, "%s: the connection to the %s %s was lost\n",
               core.window.title != nullptr ? core.window.title : "raylib", kind, display_name);
  std::fflush(stdout);
  // Not exit(): the libraries' exit handlers would talk to the dead server.
  _exit(EXIT_FAILURE);
}

}  // namespace rl
