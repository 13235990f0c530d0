/*
 * Measures each part of a frame from the previous reading, so begin, end and after-wait must be
 * called in that order.
 */
#include "frame_clock.h"

namespace rl {

double target_frame_time(int fps) { return fps < 1 ? 0.0 : 1.0 / static_cast<double>(fps); }

void clock_start(FrameClock &clock, double now) {
  // No frame has ended yet, whatever an earlier window left here.
  clock = FrameClock{now, 0.0, 0.0, 0.0, clock.target};
}

void clock_begin_drawing(FrameClock &clock, double now) {
  clock.update = now - clock.previous;
  clock.previous = now;
}

double clock_end_drawing(FrameClock &clock, double now) {
  clock.draw = now - clock.previous;
  clock.previous = now;
  clock.frame = clock.update + clock.draw;
  // With a target of 0.016, an update of 0.004 and a draw of 0.006, the wait is 0.006.
  return clock.frame < clock.target ? clock.target - clock.frame : 0.0;
}

void clock_after_wait(FrameClock &clock, double now) {
  clock.frame += now - clock.previous;
  clock.previous = now;
}

}  // namespace rl
