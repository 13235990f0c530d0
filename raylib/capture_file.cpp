#include "capture_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace rl {

namespace {

// Room for a directory path of PATH_MAX and a temporary name in it.
constexpr std::size_t kPathSize = 4096 + kTempNameSize;

std::atomic<unsigned> temp_sequence{0};
std::atomic<RandomBits> random_source{nullptr};

// `dir`/`name`; ENAMETOOLONG when it does not fit.
struct Path {
  char text[kPathSize];
  int error;
};

Path in_dir(const char *dir, const char *name) {
  Path path;
  const int n = std::snprintf(path.text, sizeof path.text, "%s/%s", dir, name);
  path.error = n >= 0 && static_cast<std::size_t>(n) < sizeof path.text ? 0 : ENAMETOOLONG;
  return path;
}

// The errors by which file systems say they lack a call or one of its
// flags (FUSE and network file systems among them).
bool refused(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

// Temporary names must not be guessable, or anyone could plant them first
// and block every capture.
std::uint64_t unguessable() {
  const RandomBits source = random_source.load();
  if (source != nullptr) return source();
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Only early in boot is there no entropy yet; the clock is the best left.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  bits = static_cast<std::uint64_t>(now.tv_sec) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec);
  return bits ^ temp_sequence.fetch_add(1) * 0x9E3779B97F4A7C15ull;
}

int create_named(TempFile &temp, const char *dir, const char *final_name) {
  temp.dir = dir;
  // O_EXCL never opens an existing file or follows a link; a clash just
  // takes another name.
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::snprintf(temp.name, kTempNameSize, ".%s.%016llx.tmp", final_name,
                  static_cast<unsigned long long>(unguessable()));
    const Path path = in_dir(dir, temp.name);
    error = path.error;
    if (error != 0) break;
    temp.fd = openat(AT_FDCWD, path.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temp.fd >= 0) return 0;
    error = errno;
  }
  temp.fd = -1;
  temp.name[0] = '\0';
  return error;
}

int write_all(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int flush(OutputFile &file) {
  if (file.error == 0 && file.used > 0) file.error = write_all(file.temp.fd, file.buffer, file.used);
  file.used = 0;
  return file.error;
}

int link_unnamed(const TempFile &temp, const char *name) {
  const Path target = in_dir(temp.dir, name);
  if (target.error != 0) return target.error;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", temp.fd);
  if (linkat(AT_FDCWD, path, AT_FDCWD, target.text, AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc there is still this way, for privileged processes.
  if (errno == ENOENT && linkat(temp.fd, "", AT_FDCWD, target.text, AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// An unnamed file that cannot be linked is copied into a named one, which
// then takes its place.
int copy_to_named(OutputFile &file, const char *final_name) {
  TempFile named{};
  int error = create_named(named, file.temp.dir, final_name);
  if (error != 0) return error;
  for (off_t at = 0; error == 0;) {
    const ssize_t n = pread(file.temp.fd, file.buffer, kOutputBufferSize, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    error = write_all(named.fd, file.buffer, static_cast<std::size_t>(n));
    at += n;
  }
  if (error == 0 && fsync(named.fd) != 0) error = errno;
  close(file.temp.fd);
  file.temp = named;
  return error;
}

// Renames a named temporary file to `name` unless that exists.
int place_named(const TempFile &temp, const char *name) {
  const Path from = in_dir(temp.dir, temp.name), to = in_dir(temp.dir, name);
  if (from.error != 0 || to.error != 0) return ENAMETOOLONG;
  if (renameat2(AT_FDCWD, from.text, AT_FDCWD, to.text, RENAME_NOREPLACE) == 0) return 0;
  if (!refused(errno)) return errno;
  // A hard link fails on an existing name just the same.
  if (linkat(AT_FDCWD, from.text, AT_FDCWD, to.text, 0) == 0) {
    unlinkat(AT_FDCWD, from.text, 0);
    return 0;
  }
  if (!refused(errno)) return errno;
  // Neither: claim the name with an empty file of our own, then replace
  // only that claim.
  const int claim = openat(AT_FDCWD, to.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (claim < 0) return errno;
  close(claim);
  if (renameat(AT_FDCWD, from.text, AT_FDCWD, to.text) == 0) return 0;
  const int error = errno;
  unlinkat(AT_FDCWD, to.text, 0);
  return error;
}

}  // namespace

int temp_create(TempFile &temp, const char *dir, const char *final_name) {
  temp.dir = dir;
  temp.name[0] = '\0';
  // Readable too, for the copy that a file system without links needs.
  temp.fd = openat(AT_FDCWD, dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (temp.fd >= 0) return 0;
  // File systems without unnamed files say EOPNOTSUPP (old kernels EISDIR).
  return create_named(temp, dir, final_name);
}

void temp_random_bits(RandomBits source) { random_source.store(source); }

void output_start(OutputFile &file, const TempFile &temp) {
  file.temp = temp;
  file.error = 0;
  file.used = 0;
}

int output_open(OutputFile &file, const char *dir, const char *final_name) {
  TempFile temp{};
  const int error = temp_create(temp, dir, final_name);
  output_start(file, temp);
  file.error = error;
  return error;
}

bool output_write(OutputFile &file, const void *data, std::size_t size) {
  if (file.error != 0) return false;
  const auto *bytes = static_cast<const unsigned char *>(data);
  if (file.used + size > kOutputBufferSize) {
    if (flush(file) != 0) return false;
    if (size > kOutputBufferSize) {
      file.error = write_all(file.temp.fd, bytes, size);
      return file.error == 0;
    }
  }
  std::memcpy(file.buffer + file.used, bytes, size);
  file.used += size;
  return true;
}

int output_finish(OutputFile &file) {
  flush(file);
  if (file.error == 0 && fsync(file.temp.fd) != 0) file.error = errno;
  return file.error;
}

int output_place(OutputFile &file, const char *name) {
  TempFile &temp = file.temp;
  if (temp.name[0] == '\0') {
    const int error = link_unnamed(temp, name);
    if (error == EEXIST) return error;
    if (error != 0) {
      const int copied = copy_to_named(file, name);
      if (copied != 0) return copied;
    }
  }
  if (temp.name[0] != '\0') {
    const int error = place_named(temp, name);
    if (error != 0) return error;
    temp.name[0] = '\0';
  }
  close(temp.fd);
  temp.fd = -1;
  return 0;
}

void output_discard(OutputFile &file) {
  TempFile &temp = file.temp;
  if (temp.fd >= 0) close(temp.fd);
  temp.fd = -1;
  if (temp.name[0] != '\0') {
    const Path path = in_dir(temp.dir, temp.name);
    if (path.error == 0) unlinkat(AT_FDCWD, path.text, 0);
  }
  temp.name[0] = '\0';
}

bool name_taken_in(const char *name, void *dir) {
  const Path path = in_dir(static_cast<const char *>(dir), name);
  struct stat st;
  return path.error == 0 && fstatat(AT_FDCWD, path.text, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace rl
