/*
 * Works only on times the caller passes in; each state must be started before it is queried.
 */
#include "recording_schedule.h"

#include <cmath>

namespace rl {

void schedule_start(RecordingSchedule &schedule, double now, double period) {
  schedule.period = period;
  schedule.next_due = now;
}

bool schedule_due(RecordingSchedule &schedule, double now) {
  if (now < schedule.next_due) return false;
  // Steps from the due time, not from now, so a slightly late call does not lower the average
  // rate.
  schedule.next_due += schedule.period;
  if (schedule.next_due <= now) schedule.next_due = now + schedule.period;
  return true;
}

void delays_start(GifDelays &delays, double first_frame) {
  delays.first_frame = first_frame;
  delays.given_cs = 0;
}

int delays_until(GifDelays &delays, double until) {
  const auto elapsed_cs = static_cast<long long>(std::llround((until - delays.first_frame) * 100.0));
  long long delay = elapsed_cs - delays.given_cs;
  if (delay < kMinGifDelay) delay = kMinGifDelay;
  if (delay > kMaxGifDelay) delay = kMaxGifDelay;
  // Counts the clamped value, so later delays absorb the excess; frames 1/15 s apart get 7, 6, 7.
  delays.given_cs += delay;
  return static_cast<int>(delay);
}

bool recording_label_visible(unsigned frames_recorded) { return (frames_recorded / 15) % 2 == 1; }

}  // namespace rl
