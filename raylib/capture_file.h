// Capture files that are never half there and never replace another file.
// A file is written unnamed (O_TMPFILE) in the target directory, synced,
// then linked under its name only if that name is still free, so a crash
// or SIGKILL leaves nothing behind. Where the file system refuses unnamed
// files or hard links, weaker schemes take over that still never replace a
// file that is not ours.
#ifndef RL_CAPTURE_FILE_H
#define RL_CAPTURE_FILE_H

// Directories are named by path, not held open: a capture needs no
// descriptor but its file's, as raylib's own.
#include <cstddef>
#include <cstdint>

namespace rl {

constexpr std::size_t kTempNameSize = 96;
constexpr std::size_t kOutputBufferSize = 1 << 16;

// A new file of our own in the directory `dir`: unnamed while `name` is
// empty, otherwise under a hidden temporary name that cannot be guessed.
struct TempFile {
  const char *dir;  // not owned
  int fd;           // -1 once closed
  char name[kTempNameSize];
};

// Creates the temporary file for `final_name` in the directory `dir`;
// returns 0 or the errno that prevented it.
int temp_create(TempFile &temp, const char *dir, const char *final_name);

// Where temporary names take their bits: getrandom, unless a test puts a
// predictable source here (null puts getrandom back).
using RandomBits = std::uint64_t (*)();
void temp_random_bits(RandomBits source);

struct OutputFile {
  TempFile temp;
  int error;  // errno of the first failure, 0 while all is well
  std::size_t used;
  unsigned char buffer[kOutputBufferSize];
};

// Starts writing into a created temporary file.
void output_start(OutputFile &file, const TempFile &temp);
// temp_create and output_start; returns 0 or an errno.
int output_open(OutputFile &file, const char *dir, const char *final_name);
// Buffered; false from the first failure on, which `error` then names.
bool output_write(OutputFile &file, const void *data, std::size_t size);
// Writes out the buffer and syncs; returns 0 or an errno.
int output_finish(OutputFile &file);
// Gives the finished file the name `name` unless that name exists, and
// closes it; returns 0, EEXIST (try another name; the file stays ours) or
// another errno.
int output_place(OutputFile &file, const char *name);
// Closes and removes the temporary file, whatever state it is in.
void output_discard(OutputFile &file);

// Whether `name` exists in the directory `dir` (a const char *); a
// dangling symbolic link counts.
bool name_taken_in(const char *name, void *dir);

}  // namespace rl

#endif
