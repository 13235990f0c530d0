// The capture's encoding thread. The game's thread reads a frame into one
// of a few reusable buffers and hands it over; PNG and GIF encoding and
// all file work happen here, so capturing does not stall the game.
#ifndef RL_CAPTURE_WORKER_H
#define RL_CAPTURE_WORKER_H

#include <cstddef>

#include "capture_file.h"
#include "capture_names.h"

namespace rl {

// A frame buffer: BGRA, bottom row first.
struct Frame {
  unsigned char *pixels;
  std::size_t capacity;
  int width, height;
  double time;   // when it was read
  bool busy;     // handed out and not yet done with
  bool growing;  // set aside for the worker to enlarge
};

struct CaptureResult {
  CaptureKind kind;
  bool started;  // a recording's start rather than its end
  int number;    // the number of the name the file got (or was meant to get)
  int error;     // 0, or the errno that kept the file from being saved
};

struct CaptureWorker;

// Files go into the directory `dir` (a path, copied). The thread blocks
// every signal, so that signals meant to end the program reach the game's
// thread.
CaptureWorker *worker_create(const char *dir);
// Has the buffers that are too small for width × height frames enlarged
// and their memory touched by the worker, so that no frame of a capture
// allocates or faults; they are in use until that is done.
void worker_reserve(CaptureWorker *worker, int width, int height);
// A free frame buffer for width × height; with `wait`, blocks until one is
// free, otherwise returns null when all are in use. Null also when there
// is no memory for it.
Frame *worker_frame(CaptureWorker *worker, int width, int height, bool wait);
// Saves the frame as a PNG under the screenshot name `number` (or the next
// free one) and gives the buffer back. Looking for a free name is the
// worker's too, so many taken names never slow the game down.
void worker_screenshot(CaptureWorker *worker, Frame *frame, int number);
// A recording of width × height frames under the first free recording name
// from `number` on. Its start is reported with the name it got; once it has
// failed to start, its frames are dropped and its end reports nothing.
void worker_recording_begin(CaptureWorker *worker, int width, int height, int number);
void worker_recording_frame(CaptureWorker *worker, Frame *frame);
// The last frame is shown until `time`. A recording without a frame is no
// GIF: it is reported as failed (ENODATA) and leaves no file.
void worker_recording_end(CaptureWorker *worker, double time);
// The oldest result not yet taken; false when there is none.
bool worker_result(CaptureWorker *worker, CaptureResult &result);
// Finishes every job handed over and ends the thread; results stay to be taken.
void worker_finish(CaptureWorker *worker);
void worker_destroy(CaptureWorker *worker);

}  // namespace rl

#endif
