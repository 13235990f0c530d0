/*
 * Builds capture names and probes numbers upwards until the callback finds one free, keeping for
 * each kind the run already found taken so that later searches start past it.
 */
#include "capture_names.h"

#include <cstdio>

namespace rl {

void capture_name(CaptureKind kind, int number, char *out) {
  if (kind == CaptureKind::Screenshot) std::snprintf(out, kCaptureNameSize, "screenshot%03i.png", number);
  else std::snprintf(out, kCaptureNameSize, "screenrec%03i.gif", number);
}

int capture_free_number(CaptureKind kind, int from, NameTaken taken, void *context) {
  char name[kCaptureNameSize];
  for (int number = from < 0 ? 0 : from; number <= kMaxCaptureNumber; ++number) {
    capture_name(kind, number, name);
    if (!taken(name, context)) return number;
  }
  return -1;
}

namespace {

TakenRun &taken_run(NameSearch &search, CaptureKind kind) { return search.taken[static_cast<int>(kind)]; }

}  // namespace

int search_free_number(NameSearch &search, CaptureKind kind, int from, NameTaken taken, void *context) {
  TakenRun &run = taken_run(search, kind);
  int start = from;
  // With the run [0, 5), a search from 2 or 5 starts at 5; one from 7 starts a new run at 7.
  if (from >= run.from && from <= run.to) start = run.to;
  else run.from = from;
  const int found = capture_free_number(kind, start, taken, context);
  // When nothing is free the run ends past the limit, so later searches from inside it return -1
  // without a probe.
  run.to = found < 0 ? kMaxCaptureNumber + 1 : found;
  return found;
}

void search_mark_taken(NameSearch &search, CaptureKind kind, int number) {
  TakenRun &run = taken_run(search, kind);
  if (number == run.to) run.to = number + 1;
}

}  // namespace rl
