// The capture's file names and their numbers, and the search for a free one.
#ifndef RL_CAPTURE_NAMES_H
#define RL_CAPTURE_NAMES_H

#include <cstddef>

namespace rl {

enum class CaptureKind { Screenshot, Recording };

constexpr std::size_t kCaptureNameSize = 32;
constexpr int kMaxCaptureNumber = 999999;

// "screenshot%03i.png" or "screenrec%03i.gif"; `out` holds kCaptureNameSize.
void capture_name(CaptureKind kind, int number, char *out);

// Answers whether a file of that name is already there.
using NameTaken = bool (*)(const char *name, void *context);

// The first number from `from` on whose name is not taken; -1 when every
// number up to kMaxCaptureNumber is.
int capture_free_number(CaptureKind kind, int from, NameTaken taken, void *context);

// Numbers [from, to) whose names were found taken: a later search that
// starts among them goes on from `to` instead of looking at them again, so
// that a long run of taken names is looked at once.
struct TakenRun {
  int from, to;
};

struct NameSearch {
  TakenRun taken[2];  // by CaptureKind
};

// capture_free_number, past what the search has already found taken.
int search_free_number(NameSearch &search, CaptureKind kind, int from, NameTaken taken, void *context);
// The name of `number` is taken now (by another file, or by a capture).
void search_mark_taken(NameSearch &search, CaptureKind kind, int number);

}  // namespace rl

#endif
