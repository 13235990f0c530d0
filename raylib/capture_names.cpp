#include "capture_names.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "key_state.h"
#include "raylib.h"

namespace rl {

void capture_name(CaptureKind kind, int number, char *out) {
  if (kind == CaptureKind::Screenshot) std::snprintf(out, kCaptureNameSize, "screenshot%03i.png", number);
  else std::snprintf(out, kCaptureNameSize, "screenrec%03i.gif", number);
}

CaptureKey capture_key_event(int key, int action, int mods, bool left_control_down) {
  if (key != KEY_F12 || action != kKeyPress) return CaptureKey::Nothing;
  return (mods & kModControl) && left_control_down ? CaptureKey::Recording : CaptureKey::Screenshot;
}

int capture_free_number(CaptureKind kind, int from, NameTaken taken, void *context) {
  char name[kCaptureNameSize];
  for (int number = from < 0 ? 0 : from; number <= kMaxCaptureNumber; ++number) {
    capture_name(kind, number, name);
    if (!taken(name, context)) return number;
  }
  return -1;
}

void schedule_start(RecordingSchedule &schedule, double now, double period) {
  schedule.period = period;
  schedule.next_due = now;
}

bool schedule_due(RecordingSchedule &schedule, double now) {
  if (now < schedule.next_due) return false;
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
  delays.given_cs += delay;
  return static_cast<int>(delay);
}

namespace {

// Open addressing over twice the palette's size keeps the probes short.
constexpr int kSlots = 1024;

std::uint32_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 22; }

}  // namespace

bool palette_exact(const unsigned char *bgra, int width, int height, Palette &palette,
                   unsigned char *indices) {
  std::uint32_t keys[kSlots] = {};  // 0: free; otherwise colour + 1
  unsigned char values[kSlots];
  palette.count = 0;
  std::uint32_t last_key = 0;
  unsigned char last_index = 0;
  for (int row = 0; row < height; ++row) {
    const unsigned char *p = bgra + static_cast<std::size_t>(height - 1 - row) * width * 4;
    unsigned char *out = indices + static_cast<std::size_t>(row) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      const std::uint32_t key = (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]) + 1;
      // Flat areas repeat the last colour; skip the lookup for them.
      if (key != last_key) {
        std::uint32_t slot = slot_of(key);
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) % kSlots;
        if (keys[slot] == 0) {
          if (palette.count == 256) return false;
          keys[slot] = key;
          values[slot] = static_cast<unsigned char>(palette.count);
          palette.rgb[palette.count][0] = p[2];
          palette.rgb[palette.count][1] = p[1];
          palette.rgb[palette.count][2] = p[0];
          palette.count++;
        }
        last_key = key;
        last_index = values[slot];
      }
      out[x] = last_index;
    }
  }
  return true;
}

bool recording_label_visible(unsigned frames_recorded) { return (frames_recorded / 15) % 2 == 1; }

}  // namespace rl
