// Makes the file system look like those that lack unnamed files, hard
// links or RENAME_NOREPLACE (some FUSE and network file systems), for the
// capture's fallbacks. TILTBAT_REFUSE lists what to refuse and with which
// errno, e.g. "tmpfile:95,link:1,noreplace:22" ("rename" refuses the plain
// renameat); anything else passes through. Linked into a test or preloaded into the game.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int refusal(const char *call) {
  const char *rules = getenv("TILTBAT_REFUSE");
  if (rules == NULL) return 0;
  const size_t length = strlen(call);
  for (const char *p = strstr(rules, call); p != NULL; p = strstr(p + 1, call)) {
    if ((p == rules || p[-1] == ',') && p[length] == ':') return atoi(p + length + 1);
  }
  return 0;
}

static int refused(const char *call) {
  const int error = refusal(call);
  if (error == 0) return 0;
  errno = error;
  return 1;
}

typedef int (*openat_fn)(int, const char *, int, ...);

static int open_at(const char *real_name, int dirfd, const char *path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && refused("tmpfile")) return -1;
  openat_fn real = (openat_fn)dlsym(RTLD_NEXT, real_name);
  return real(dirfd, path, flags, mode);
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_at("openat64", dirfd, path, flags, mode);
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
  if (refused("link")) return -1;
  int (*real)(int, const char *, int, const char *, int) = dlsym(RTLD_NEXT, "linkat");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned flags) {
  if ((flags & RENAME_NOREPLACE) && refused("noreplace")) return -1;
  int (*real)(int, const char *, int, const char *, unsigned) = dlsym(RTLD_NEXT, "renameat2");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
  if (refused("rename")) return -1;
  int (*real)(int, const char *, int, const char *) = dlsym(RTLD_NEXT, "renameat");
  return real(olddirfd, oldpath, newdirfd, newpath);
}
