// Endings that do not come through the window: signals that ask the
// program to stop, a reader of standard output that goes away, and a
// display connection that breaks. Each way the frame capture is finished
// first, so that no recording or screenshot is lost (raylib 5.0 loses
// them).
#include <pthread.h>
#include <semaphore.h>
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
bool pipe_installed;
struct sigaction pipe_previous;

// Takes the ending signals, with their actions as they came, while the
// game's thread blocks them to start the window's threads.
struct StartupGuard {
  pthread_t thread;
  sem_t done;
  bool running;
};
StartupGuard guard;

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// A second one, while the shutdown saves, takes its default action.
void plain_endings() {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int i = 0; i < kEndingCount; ++i) {
    if (installed[i]) sigaction(kEndingSignals[i], &plain, nullptr);
  }
}

extern "C" void on_ending_signal(int signal) {
  if (requested_by == 0) requested_by = signal;
  plain_endings();
}

// Left installed while the captures are saved: their log lines meet the
// broken pipe again.
extern "C" void on_broken_pipe(int) {
  if (requested_by == 0) requested_by = SIGPIPE;
  plain_endings();
}

void *guard_main(void *) {
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  while (sem_wait(&guard.done) != 0) {
  }
  return nullptr;
}

void guard_start() {
  if (sem_init(&guard.done, 0, 0) != 0) return;
  // Without it the signals wait for the window, as they would have to.
  guard.running = pthread_create(&guard.thread, nullptr, guard_main, nullptr) == 0;
  if (!guard.running) sem_destroy(&guard.done);
}

void guard_stop() {
  if (!guard.running) return;
  sem_post(&guard.done);
  pthread_join(guard.thread, nullptr);
  sem_destroy(&guard.done);
  guard.running = false;
}

void install(int signal, void (*handler)(int), struct sigaction &before, bool &done) {
  struct sigaction ask {};
  ask.sa_handler = handler;
  ask.sa_flags = SA_RESTART;
  sigemptyset(&ask.sa_mask);
  sigaction(signal, nullptr, &before);
  // One ignored by whoever started us (nohup) stays ignored.
  done = before.sa_handler != SIG_IGN;
  if (done) sigaction(signal, &ask, nullptr);
}

}  // namespace

namespace rl {

void endings_begin() {
  // A write past the file size limit (a capture, or the log on standard
  // output) fails with EFBIG instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  guard_start();
}

sigset_t endings_hold() {
  const sigset_t set = ending_set();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  return before;
}

void endings_release(const sigset_t &before) { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

void endings_install() {
  for (int i = 0; i < kEndingCount; ++i)
    install(kEndingSignals[i], on_ending_signal, previous[i], installed[i]);
  install(SIGPIPE, on_broken_pipe, pipe_previous, pipe_installed);
  // This thread takes them; every other one blocks them.
  const sigset_t set = ending_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  guard_stop();
}

void endings_cancel() { guard_stop(); }

bool ending_requested() { return requested_by != 0; }

void endings_finish() {
  const int signal = requested_by;
  for (int i = 0; i < kEndingCount; ++i) {
    if (installed[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  if (pipe_installed) sigaction(SIGPIPE, &pipe_previous, nullptr);
  pipe_installed = false;
  if (signal == 0) return;
  // Ended the way the signal would have ended it, for the shell to see.
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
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
