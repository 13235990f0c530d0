// The timing of a recording: when its frames are taken, how long the GIF
// shows each, and when its label is on screen.
#ifndef RL_RECORDING_SCHEDULE_H
#define RL_RECORDING_SCHEDULE_H

namespace rl {

// Recorded frames are taken at a steady wall-clock rate, whatever the
// frame rate of the game.
constexpr double kRecordingPeriod = 1.0 / 15.0;

struct RecordingSchedule {
  double period;
  double next_due;
};

// The first frame is due at once.
void schedule_start(RecordingSchedule &schedule, double now, double period);
// True when a frame is to be taken now. After a stall the schedule starts
// afresh from now instead of catching up with a burst.
bool schedule_due(RecordingSchedule &schedule, double now);

// A GIF frame's delay is the real time until the next frame (or the end),
// in the format's centiseconds. Rounding is carried over, so the delays
// always add up to the elapsed time.
constexpr int kMinGifDelay = 2;  // viewers show shorter delays as 10 cs
constexpr int kMaxGifDelay = 65535;

struct GifDelays {
  double first_frame;  // time of the first frame
  long long given_cs;  // sum of the delays given so far
};

void delays_start(GifDelays &delays, double first_frame);
// The delay of the frame shown until `until`.
int delays_until(GifDelays &delays, double until);

// The "GIF RECORDING" label is shown 15 frames on, 15 off, hidden first.
bool recording_label_visible(unsigned frames_recorded);

}  // namespace rl

#endif
