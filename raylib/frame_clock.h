// Frame-time bookkeeping of BeginDrawing/EndDrawing, kept apart from the
// clock so that it can be driven by any time source.
#ifndef RL_FRAME_CLOCK_H
#define RL_FRAME_CLOCK_H

namespace rl {

struct FrameClock {
  double previous;  // the last reading
  double update;    // from the end of the last frame to BeginDrawing
  double draw;      // from BeginDrawing to the swap
  double frame;     // the whole last frame, waiting included
  double target;    // 0: no frame limit
};

// Seconds per frame for a target frame rate; below 1 means no limit.
double target_frame_time(int fps);
// Starts the clock at InitWindow; keeps only the target.
void clock_start(FrameClock &clock, double now);
void clock_begin_drawing(FrameClock &clock, double now);
// Called after the swap; returns how long to wait for the target (<= 0: none).
double clock_end_drawing(FrameClock &clock, double now);
// Called after the wait, so that oversleeping counts in the frame.
void clock_after_wait(FrameClock &clock, double now);

}  // namespace rl

#endif
