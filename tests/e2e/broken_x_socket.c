// Preloaded into the game: after SIGUSR1, the next write to a socket (the
// X connection: the game writes to no other) first shuts the socket's
// sending side, so that the write fails with EPIPE and raises SIGPIPE, as
// a write to a server that has just gone away does before any read has
// seen it go.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static volatile sig_atomic_t armed;

static void on_arm(int signal) {
  (void)signal;
  armed = 1;
}

__attribute__((constructor)) static void install(void) {
  struct sigaction arm;
  memset(&arm, 0, sizeof arm);
  arm.sa_handler = on_arm;
  arm.sa_flags = SA_RESTART;
  sigemptyset(&arm.sa_mask);
  sigaction(SIGUSR1, &arm, NULL);
}

static void break_if_armed(int fd) {
  struct stat st;
  if (!armed || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  armed = 0;
  shutdown(fd, SHUT_WR);
}

ssize_t write(int fd, const void *data, size_t size) {
  break_if_armed(fd);
  ssize_t (*real)(int, const void *, size_t) =
      (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, data, size);
}

ssize_t writev(int fd, const struct iovec *parts, int count) {
  break_if_armed(fd);
  ssize_t (*real)(int, const struct iovec *, int) =
      (ssize_t(*)(int, const struct iovec *, int))dlsym(RTLD_NEXT, "writev");
  return real(fd, parts, count);
}

ssize_t sendmsg(int fd, const struct msghdr *message, int flags) {
  break_if_armed(fd);
  ssize_t (*real)(int, const struct msghdr *, int) =
      (ssize_t(*)(int, const struct msghdr *, int))dlsym(RTLD_NEXT, "sendmsg");
  return real(fd, message, flags);
}

ssize_t send(int fd, const void *data, size_t size, int flags) {
  break_if_armed(fd);
  ssize_t (*real)(int, const void *, size_t, int) =
      (ssize_t(*)(int, const void *, size_t, int))dlsym(RTLD_NEXT, "send");
  return real(fd, data, size, flags);
}
