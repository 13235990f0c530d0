// Frame capture in EndDrawing: F12 saves the next frame drawn as a PNG,
// Left Control + F12 starts and ends an animated GIF recording. Pixels are
// read here, on the game's thread; encoding and files are the worker's.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture_worker.h"
#include "rcore.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

using rl::core;

namespace {

constexpr int kDotSegments = 36;

rl::CaptureData &capture() { return core.capture; }

const char *base_path() { return capture().base_path != nullptr ? capture().base_path : "."; }

// Captures take the framebuffer's real size, not the screen size.
void framebuffer_size(int &width, int &height) {
  width = core.window.framebuffer_width;
  height = core.window.framebuffer_height;
}

rl::CaptureWorker *worker() {
  if (capture().worker == nullptr) capture().worker = rl::worker_create(base_path());
  return capture().worker;
}

// The name is the counter's or, when that is taken, the next free one,
// which the worker looks for.
void take_screenshot() {
  int width = 0, height = 0;
  framebuffer_size(width, height);
  const int number = capture().counter++;
  rl::Frame *frame = rl::worker_frame(worker(), width, height, true);
  if (frame == nullptr) {
    char name[rl::kCaptureNameSize];
    rl::capture_name(rl::CaptureKind::Screenshot, number, name);
    TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Screenshot could not be saved: %s", base_path(), name,
             std::strerror(ENOMEM));
    return;
  }
  rl::gl_read_bgra(width, height, frame->pixels);
  frame->time = rl::platform_time();
  rl::worker_screenshot(worker(), frame, number);
}

void record_frame() {
  rl::CaptureData &c = capture();
  int width = 0, height = 0;
  framebuffer_size(width, height);
  // A resized framebuffer does not fit the recording; its frames are left
  // out and the one before is shown for longer.
  if (width != c.recording_width || height != c.recording_height) return;
  // All buffers busy: the worker is behind, so this frame is left out.
  rl::Frame *frame = rl::worker_frame(c.worker, width, height, false);
  if (frame == nullptr) return;
  rl::gl_read_bgra(width, height, frame->pixels);
  frame->time = rl::platform_time();
  rl::worker_recording_frame(c.worker, frame);
}

void draw_label() {
  const auto height = static_cast<float>(core.window.screen_height);
  // The dot, as a fan of degenerate quads: centre, edge, next edge, next edge.
  const Vector2 centre{30.0f, height - 20.0f};
  const float radius = 10.0f;
  for (int i = 0; i < kDotSegments; ++i) {
    const float a0 = 2.0f * PI * static_cast<float>(i) / kDotSegments;
    const float a1 = 2.0f * PI * static_cast<float>(i + 1) / kDotSegments;
    const Vector2 p0{centre.x + radius * std::cos(a0), centre.y - radius * std::sin(a0)};
    const Vector2 p1{centre.x + radius * std::cos(a1), centre.y - radius * std::sin(a1)};
    rl::draw_quad(centre, p0, p1, p1, MAROON);
  }

  // At (50, H - 25) as raylib places it; this font's letters start one
  // pixel higher than raylib's own, hence the extra pixel.
  static char text[] = "GIF RECORDING";
  unsigned char *vertices = capture().label_vertices;
  const int quads =
      stb_easy_font_print(50.0f, height - 24.0f, text, nullptr, vertices, rl::kLabelVertexBytes);
  // stb_easy_font's corners run clockwise on screen; the batch wants them
  // the other way round.
  const auto corner = [&](int quad, int k) {
    float xy[2];
    std::memcpy(xy, vertices + (quad * 4 + k) * 16, sizeof xy);
    return Vector2{xy[0], xy[1]};
  };
  for (int q = 0; q < quads; ++q) rl::draw_quad(corner(q, 0), corner(q, 3), corner(q, 2), corner(q, 1), RED);
}

// The frame on screen when the keys were pressed is the first frame, so a
// recording stopped at once is still a picture: right after the swap the
// back buffer still holds it (as for raylib's own screenshots). The worker
// picks the free name and reports the start.
void start_recording() {
  rl::CaptureData &c = capture();
  c.counter++;
  int width = 0, height = 0;
  framebuffer_size(width, height);
  rl::Frame *first = rl::worker_frame(worker(), width, height, true);
  if (first == nullptr) {
    char name[rl::kCaptureNameSize];
    rl::capture_name(rl::CaptureKind::Recording, c.counter, name);
    TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Animated GIF recording could not be started: %s", base_path(),
             name, std::strerror(ENOMEM));
    return;
  }
  rl::gl_read_bgra(width, height, first->pixels);
  const double now = rl::platform_time();
  first->time = now;
  rl::worker_reserve(c.worker, width, height);
  rl::worker_recording_begin(c.worker, width, height, c.counter);
  rl::worker_recording_frame(c.worker, first);
  c.recording = true;
  c.recordings_begun++;
  c.recording_width = width;
  c.recording_height = height;
  c.frames_recorded = 0;
  rl::schedule_start(c.schedule, now + rl::kRecordingPeriod, rl::kRecordingPeriod);
}

void stop_recording() {
  rl::worker_recording_end(capture().worker, rl::platform_time());
  capture().recording = false;
}

const char *cause(int error) { return error == EEXIST ? "no free file name" : std::strerror(error); }

void log_result(const rl::CaptureResult &r) {
  rl::CaptureData &c = capture();
  char name[rl::kCaptureNameSize];
  rl::capture_name(r.kind, r.number, name);
  const char *path = base_path();
  // A file that had to take a later number moves the counter along; a
  // failed one still uses up its number.
  if (r.number >= c.counter) c.counter = r.kind == rl::CaptureKind::Screenshot ? r.number + 1 : r.number;
  if (r.kind == rl::CaptureKind::Screenshot) {
    if (r.error != 0) {
      TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Screenshot could not be saved: %s", path, name, cause(r.error));
      return;
    }
    TraceLog(LOG_INFO, "FILEIO: [%s/%s] File saved successfully", path, name);
    TraceLog(LOG_INFO, "FILEIO: [%s/%s] Image exported successfully", path, name);
    TraceLog(LOG_INFO, "SYSTEM: [%s/%s] Screenshot taken successfully", path, name);
    return;
  }
  if (r.started) {
    c.starts_answered++;
    if (r.error == 0) {
      TraceLog(LOG_INFO, "SYSTEM: Start animated GIF recording: %s", name);
      return;
    }
    TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Animated GIF recording could not be started: %s", path, name,
             cause(r.error));
    // The worker drops the rest of this recording; stop feeding it.
    if (c.starts_answered == c.recordings_begun) c.recording = false;
    return;
  }
  if (r.error != 0) {
    TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Animated GIF recording could not be saved: %s", path, name,
             cause(r.error));
  } else {
    TraceLog(LOG_INFO, "FILEIO: [%s/%s] File saved successfully", path, name);
  }
  TraceLog(LOG_INFO, "SYSTEM: Finish animated GIF recording");
}

void log_results() {
  rl::CaptureResult r;
  while (rl::worker_result(capture().worker, r)) log_result(r);
}

// Ends a recording in progress and waits until the worker has saved all it
// holds, logging each file.
void finish_captures() {
  rl::CaptureData &c = capture();
  if (c.recording) stop_recording();
  if (c.worker == nullptr) return;
  rl::worker_finish(c.worker);
  log_results();
}

}  // namespace

namespace rl {

void capture_init() {
  CaptureData &c = capture();
  c.key = CaptureKey::Nothing;
  c.screenshot_wanted = false;
  c.recording = false;
  // By its path, as raylib does: files land where the program started
  // whatever the working directory is later.
  c.base_path = getcwd(nullptr, 0);
}

void capture_before_swap() {
  CaptureData &c = capture();
  if (c.recording) {
    c.frames_recorded++;
    if (schedule_due(c.schedule, platform_time())) record_frame();
    // Drawn after the frame was taken: on screen, never in the recording.
    if (recording_label_visible(c.frames_recorded)) {
      draw_label();
      draw_flush();
    }
  }
  if (c.screenshot_wanted) {
    c.screenshot_wanted = false;
    take_screenshot();
  }
}

void capture_key(int key, int action, int mods) {
  const CaptureKey asked = capture_key_event(key, action, mods, keys_down(core.input.keys, KEY_LEFT_CONTROL));
  if (asked != CaptureKey::Nothing) capture().key = asked;
}

void capture_after_poll() {
  CaptureData &c = capture();
  if (c.key == CaptureKey::Recording) {
    if (c.recording) stop_recording();
    else start_recording();
  } else if (c.key == CaptureKey::Screenshot) {
    c.screenshot_wanted = true;
  }
  c.key = CaptureKey::Nothing;
  if (c.worker != nullptr) log_results();
}

void capture_close() {
  CaptureData &c = capture();
  // F12 in the very last frame: the back buffer still holds that frame.
  if (c.screenshot_wanted) {
    c.screenshot_wanted = false;
    take_screenshot();
  }
  finish_captures();
  if (c.worker != nullptr) worker_destroy(c.worker);
  c.worker = nullptr;
  std::free(c.base_path);
  c.base_path = nullptr;
}

void capture_rescue() {
  CaptureData &c = capture();
  if (c.screenshot_wanted) {
    char name[kCaptureNameSize];
    capture_name(CaptureKind::Screenshot, c.counter, name);
    TraceLog(LOG_WARNING, "SYSTEM: [%s/%s] Screenshot could not be saved: the display is gone", base_path(),
             name);
  }
  finish_captures();
}

}  // namespace rl
