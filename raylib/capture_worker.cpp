/*
 * Runs the encoding and file work on one thread, fed by a bounded ring of jobs that are carried
 * out in the order queued. A frame buffer is handed out busy, travels inside a job and is released
 * by the worker after its pixels have been used; outcomes come back through a second ring. One
 * mutex and one condition variable serve both rings and the busy flags, while the encoders and the
 * recording state belong to the thread alone.
 */
#include "capture_worker.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture_encode.h"
#include "recording_schedule.h"

namespace rl {

namespace {

// A screenshot, the frame being recorded and one more to read into.
constexpr int kFrames = 3;
constexpr int kJobs = 32;
constexpr int kResults = 16;

enum class JobKind { Reserve, Screenshot, Begin, RecordFrame, End, Quit };

// Fields a kind does not use are zero. `time` is for End only; a recorded frame carries its time
// in the Frame.
struct Job {
  JobKind kind;
  Frame *frame;
  int number;
  int width, height;
  double time;
};

}  // namespace

struct CaptureWorker {
  char *dir;  // owned
  std::thread thread;

  std::mutex lock;
  std::condition_variable changed;  // a job queued, a frame freed
  Frame frames[kFrames];
  // A ring: with job_first 30 and job_count 3, the next job goes to slot 33 % 32 = 1.
  Job jobs[kJobs];
  int job_first, job_count;
  CaptureResult results[kResults];
  int result_first, result_count;
  // Copy of result_count that can be read without the lock.
  std::atomic<int> results_ready;

  // Used by the thread only.
  NameSearch names;
  // Separate outputs, so that a screenshot can be saved while a recording's file is still open.
  OutputFile png_out;
  OutputFile gif_out;
  GifWriter gif;
  GifDelays delays;
  bool recording_open;  // started and not yet ended
  int recording_number;
  // First failure while recording; later frames are then dropped, and end_recording reports it.
  int recording_error;
  bool recording_has_frame;
};

namespace {

// Blocks while the ring is full, so a job is never dropped. The caller must not hold the lock.
void push_job(CaptureWorker &w, const Job &job) {
  std::unique_lock<std::mutex> hold(w.lock);
  w.changed.wait(hold, [&] { return w.job_count < kJobs; });
  w.jobs[(w.job_first + w.job_count) % kJobs] = job;
  w.job_count++;
  // All are woken because waiters for a job, a slot and a frame share the condition variable;
  // waking just one might pick the wrong one.
  w.changed.notify_all();
}

// Never waits, unlike push_job: a result that finds the ring full is dropped, so the worker can
// still reach Quit and be joined.
void report(CaptureWorker &w, CaptureKind kind, bool started, int number, int error) {
  std::lock_guard<std::mutex> hold(w.lock);
  if (w.result_count == kResults) return;  // the game stopped collecting
  w.results[(w.result_first + w.result_count) % kResults] = CaptureResult{kind, started, number, error};
  w.result_count++;
  w.results_ready.store(w.result_count, std::memory_order_release);
}

// Only ever grows the buffer, and growing loses the old pixels: 800 × 600 needs 1,920,000 bytes,
// which any smaller frame then reuses. If memory runs out the capacity becomes 0, so the next call
// tries again.
bool fit(Frame &frame, int width, int height) {
  const std::size_t needed = static_cast<std::size_t>(width) * height * 4;
  if (frame.capacity < needed) {
    std::free(frame.pixels);
    frame.pixels = static_cast<unsigned char *>(std::malloc(needed));
    frame.capacity = frame.pixels != nullptr ? needed : 0;
  }
  frame.width = width;
  frame.height = height;
  return frame.pixels != nullptr;
}

void release(CaptureWorker &w, Frame *frame) {
  std::lock_guard<std::mutex> hold(w.lock);
  frame->busy = false;
  w.changed.notify_all();
}

// The first free number from `from` on in the directory, or -1.
int free_number(CaptureWorker &w, CaptureKind kind, int from) {
  return search_free_number(w.names, kind, from, name_taken_in, w.dir);
}

// Names the finished file after `number`, or the next free number when
// that name has been taken meanwhile; EEXIST when none is free.
int place(CaptureWorker &w, OutputFile &out, CaptureKind kind, int &number) {
  int error = output_finish(out);
  while (error == 0) {
    char name[kCaptureNameSize];
    capture_name(kind, number, name);
    error = output_place(out, name);
    if (error != EEXIST) break;
    // Another file took the name after the search. The temporary file is still ours, so only the
    // name changes and nothing is encoded again.
    search_mark_taken(w.names, kind, number);
    const int next = free_number(w, kind, number + 1);
    // The error is still EEXIST here, so the file is discarded below.
    if (next < 0) break;
    number = next;
    error = 0;
  }
  if (error == 0) search_mark_taken(w.names, kind, number);
  else output_discard(out);
  return error;
}

// Grows the buffers set aside by worker_reserve and touches every page, so
// that the game's first reads into them do not pay for the page faults.
void grow_frames(CaptureWorker &w, int width, int height) {
  for (Frame &frame : w.frames) {
    if (!frame.growing) continue;
    // A failed allocation is not reported: the frame goes back empty, and worker_frame tries again
    // when it is needed.
    if (fit(frame, width, height)) std::memset(frame.pixels, 0, frame.capacity);
    // Must come before the release: once the frame is free worker_reserve may set this again, and
    // clearing it then would leave the frame busy for good.
    frame.growing = false;
    release(w, &frame);
  }
}

// The first free number from `from` on, or `from` with EEXIST.
int pick_number(CaptureWorker &w, CaptureKind kind, int from, int &error) {
  const int number = free_number(w, kind, from);
  error = number < 0 ? EEXIST : 0;
  return number < 0 ? from : number;
}

void save_screenshot(CaptureWorker &w, Frame *frame, int requested) {
  int error = 0;
  int number = pick_number(w, CaptureKind::Screenshot, requested, error);
  char name[kCaptureNameSize];
  capture_name(CaptureKind::Screenshot, number, name);
  if (error == 0) error = output_open(w.png_out, w.dir, name);
  if (error == 0) error = encode_png(w.png_out, frame->pixels, frame->width, frame->height);
  // The pixels are not needed after encoding, so the buffer goes back before the file is synced
  // and named.
  release(w, frame);
  // place discards the file itself when it fails, so the branch below is for failures before it.
  if (error == 0) error = place(w, w.png_out, CaptureKind::Screenshot, number);
  else output_discard(w.png_out);
  report(w, CaptureKind::Screenshot, false, number, error);
}

void begin_recording(CaptureWorker &w, const Job &job) {
  int error = 0;
  const int number = pick_number(w, CaptureKind::Recording, job.number, error);
  char name[kCaptureNameSize];
  capture_name(CaptureKind::Recording, number, name);
  if (error == 0) error = output_open(w.gif_out, w.dir, name);
  if (error == 0) {
    error = gif_begin(w.gif, w.gif_out, job.width, job.height);
    if (error != 0) {
      gif_end(w.gif);
      output_discard(w.gif_out);
    }
  }
  w.recording_open = error == 0;
  w.recording_number = number;
  w.recording_error = 0;
  w.recording_has_frame = false;
  report(w, CaptureKind::Recording, true, number, error);
}

// A frame can be written only once it is known how long it is shown, so each one waits, prepared,
// for the next. With frames at 0.0 and 0.1 s and the end at 0.3 s, the first is put when the
// second arrives, and the second by end_recording.
void record_frame(CaptureWorker &w, Frame *frame) {
  if (w.recording_open && w.recording_error == 0 && frame->width == w.gif.width &&
      frame->height == w.gif.height) {
    if (w.recording_has_frame) {
      w.recording_error = gif_put(w.gif, delays_until(w.delays, frame->time));
    } else {
      delays_start(w.delays, frame->time);
      w.recording_has_frame = true;
    }
    gif_prepare(w.gif, frame->pixels);
  }
  // Dropped frames are released too; otherwise the few buffers would run out.
  release(w, frame);
}

void end_recording(CaptureWorker &w, double time) {
  if (!w.recording_open) return;
  w.recording_open = false;
  int error = w.recording_error;
  // The last prepared frame is still waiting for its duration.
  if (error == 0 && w.recording_has_frame) error = gif_put(w.gif, delays_until(w.delays, time));
  if (error == 0 && w.gif.frames == 0) error = ENODATA;
  // Called even after a failure, but its own error counts only if nothing failed earlier, so the
  // result names the first cause.
  const int ended = gif_end(w.gif);
  if (error == 0) error = ended;
  int number = w.recording_number;
  if (error == 0) error = place(w, w.gif_out, CaptureKind::Recording, number);
  else output_discard(w.gif_out);
  report(w, CaptureKind::Recording, false, number, error);
}

void run(CaptureWorker &w) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      w.changed.wait(hold, [&] { return w.job_count > 0; });
      // The job is copied out and the lock dropped before it runs, so the game can queue jobs and
      // take frames during a long encode.
      job = w.jobs[w.job_first];
      w.job_first = (w.job_first + 1) % kJobs;
      w.job_count--;
      w.changed.notify_all();
    }
    switch (job.kind) {
      case JobKind::Reserve: grow_frames(w, job.width, job.height); break;
      case JobKind::Screenshot: save_screenshot(w, job.frame, job.number); break;
      case JobKind::Begin: begin_recording(w, job); break;
      case JobKind::RecordFrame: record_frame(w, job.frame); break;
      case JobKind::End: end_recording(w, job.time); break;
      case JobKind::Quit: return;
    }
  }
}

}  // namespace

CaptureWorker *worker_create(const char *dir) {
  // The braces zero everything: fit and worker_destroy rely on unused frames having null pixels
  // and no capacity.
  auto *w = new CaptureWorker{};
  w->dir = strdup(dir);
  // The new thread starts with the mask in force here.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  w->thread = std::thread(run, std::ref(*w));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return w;
}

void worker_reserve(CaptureWorker *w, int width, int height) {
  const std::size_t needed = static_cast<std::size_t>(width) * height * 4;
  bool any = false;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    for (Frame &frame : w->frames) {
      // A busy buffer is still being read or filled, so it is left alone; worker_frame enlarges it
      // later if need be.
      if (frame.busy || frame.capacity >= needed) continue;
      frame.busy = frame.growing = true;
      any = true;
    }
  }
  // Pushed after the block above has let go of the lock, which push_job takes itself.
  if (any) push_job(*w, Job{JobKind::Reserve, nullptr, 0, width, height, 0.0});
}

Frame *worker_frame(CaptureWorker *w, int width, int height, bool wait) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    for (Frame &frame : w->frames) {
      if (frame.busy) continue;
      if (!fit(frame, width, height)) return nullptr;
      frame.busy = true;
      return &frame;
    }
    if (!wait) return nullptr;
    // Job traffic wakes this too, so the buffers are looked through again each time.
    w->changed.wait(hold);
  }
}

void worker_screenshot(CaptureWorker *w, Frame *frame, int number) {
  push_job(*w, Job{JobKind::Screenshot, frame, number, 0, 0, 0.0});
}

void worker_recording_begin(CaptureWorker *w, int width, int height, int number) {
  push_job(*w, Job{JobKind::Begin, nullptr, number, width, height, 0.0});
}

void worker_recording_frame(CaptureWorker *w, Frame *frame) {
  push_job(*w, Job{JobKind::RecordFrame, frame, 0, 0, 0, 0.0});
}

void worker_recording_end(CaptureWorker *w, double time) {
  push_job(*w, Job{JobKind::End, nullptr, 0, 0, 0, time});
}

bool worker_result(CaptureWorker *w, CaptureResult &result) {
  // An empty poll returns without touching the lock; otherwise the count is checked again under
  // it.
  if (w->results_ready.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->result_count == 0) return false;
  result = w->results[w->result_first];
  w->result_first = (w->result_first + 1) % kResults;
  w->result_count--;
  w->results_ready.store(w->result_count, std::memory_order_release);
  return true;
}

void worker_finish(CaptureWorker *w) {
  if (!w->thread.joinable()) return;
  // Quit queues behind the jobs already handed over, so the join waits for them all. Nothing may
  // be queued afterwards, as no thread is left to take it.
  push_job(*w, Job{JobKind::Quit, nullptr, 0, 0, 0, 0.0});
  w->thread.join();
}

void worker_destroy(CaptureWorker *w) {
  // The thread uses the frames, the path and the worker itself, so it has to end before they are
  // freed.
  worker_finish(w);
  for (Frame &frame : w->frames) std::free(frame.pixels);
  std::free(w->dir);
  delete w;
}

}  // namespace rl
