// Capture files that are never half there and never replace another file:
// written under a temporary name in the target directory, synced, then
// given their name only if that name is still free.
#ifndef RL_CAPTURE_FILE_H
#define RL_CAPTURE_FILE_H

#include <cstddef>

namespace rl {

constexpr std::size_t kTempNameSize = 96;
constexpr std::size_t kOutputBufferSize = 1 << 16;

// A new file under a temporary name of its own.
struct TempFile {
  int dirfd;
  int fd;  // -1 once closed
  char name[kTempNameSize];
};

// Creates the temporary file for `final_name` in the directory `dirfd`;
// returns 0 or the errno that prevented it.
int temp_create(TempFile &temp, int dirfd, const char *final_name);

struct OutputFile {
  TempFile temp;
  int error;  // errno of the first failure, 0 while all is well
  std::size_t used;
  unsigned char buffer[kOutputBufferSize];
};

// Starts writing into a created temporary file.
void output_start(OutputFile &file, const TempFile &temp);
// temp_create and output_start; returns 0 or an errno.
int output_open(OutputFile &file, int dirfd, const char *final_name);
// Buffered; false from the first failure on, which `error` then names.
bool output_write(OutputFile &file, const void *data, std::size_t size);
// Writes out the buffer, syncs and closes; returns 0 or an errno.
int output_finish(OutputFile &file);
// Gives the finished file the name `name` unless that name exists; returns
// 0, EEXIST (try another name) or another errno.
int output_place(OutputFile &file, const char *name);
// Removes the temporary file, closing it first if need be.
void output_discard(OutputFile &file);

// Whether `name` exists in `dirfd`; a dangling symbolic link counts.
bool name_taken_in(const char *name, void *dirfd);

}  // namespace rl

#endif
