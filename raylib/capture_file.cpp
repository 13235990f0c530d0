#include "capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rl {

namespace {

std::atomic<unsigned> temp_sequence{0};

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

}  // namespace

int temp_create(TempFile &temp, int dirfd, const char *final_name) {
  temp.dirfd = dirfd;
  // O_EXCL never opens an existing file or follows a link; a clash with a
  // leftover of another process just takes the next sequence number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temp.name, kTempNameSize, ".%s.%ld-%u.tmp", final_name, static_cast<long>(getpid()),
                  temp_sequence.fetch_add(1));
    temp.fd = openat(dirfd, temp.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (temp.fd >= 0) return 0;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  temp.name[0] = '\0';
  return error;
}

void output_start(OutputFile &file, const TempFile &temp) {
  file.temp = temp;
  file.error = 0;
  file.used = 0;
}

int output_open(OutputFile &file, int dirfd, const char *final_name) {
  TempFile temp{};
  const int error = temp_create(temp, dirfd, final_name);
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
  if (close(file.temp.fd) != 0 && file.error == 0) file.error = errno;
  file.temp.fd = -1;
  return file.error;
}

int output_place(OutputFile &file, const char *name) {
  TempFile &temp = file.temp;
  if (renameat2(temp.dirfd, temp.name, temp.dirfd, name, RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: a hard link fails on an
    // existing name just the same.
    if (linkat(temp.dirfd, temp.name, temp.dirfd, name, 0) != 0) return errno;
    unlinkat(temp.dirfd, temp.name, 0);
  }
  temp.name[0] = '\0';
  return 0;
}

void output_discard(OutputFile &file) {
  TempFile &temp = file.temp;
  if (temp.fd >= 0) close(temp.fd);
  temp.fd = -1;
  if (temp.name[0] != '\0') unlinkat(temp.dirfd, temp.name, 0);
  temp.name[0] = '\0';
}

bool name_taken_in(const char *name, void *dirfd) {
  struct stat st;
  return fstatat(*static_cast<int *>(dirfd), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace rl
