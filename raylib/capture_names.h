// Window-free rules of the frame capture: file names and their numbers, the
// timing of recorded frames and their delays, palettes, the label's blink.
// Frames are BGRA with the bottom row first, as the GL reads them back.
#ifndef RL_CAPTURE_LOGIC_H
#define RL_CAPTURE_LOGIC_H

#include <cstddef>

namespace rl {

enum class CaptureKind { Screenshot, Recording };

constexpr std::size_t kCaptureNameSize = 32;
constexpr int kMaxCaptureNumber = 999999;

// "screenshot%03i.png" or "screenrec%03i.gif"; `out` holds kCaptureNameSize.
void capture_name(CaptureKind kind, int number, char *out);

// What an F12 key event asks of the capture. Left Control + F12 records
// when the event's own modifiers hold Control and the left Control key is
// down as the event comes, however soon it is let go; right Control does
// not count, as in raylib.
enum class CaptureKey { Nothing, Screenshot, Recording };
constexpr int kModControl = 0x0002;  // GLFW's modifier bit
CaptureKey capture_key_event(int key, int action, int mods, bool left_control_down);

// Answers whether a file of that name is already there.
using NameTaken = bool (*)(const char *name, void *context);

// The first number from `from` on whose name is not taken; -1 when every
// number up to kMaxCaptureNumber is.
int capture_free_number(CaptureKind kind, int from, NameTaken taken, void *context);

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

struct Palette {
  int count;
  unsigned char rgb[256][3];
};

// Maps every pixel of a width × height BGRA frame (bottom row first) to
// its colour's index, top row first. False when it has more than 256
// colours; `palette` and `indices` are then unspecified.
bool palette_exact(const unsigned char *bgra, int width, int height, Palette &palette,
                   unsigned char *indices);

// The "GIF RECORDING" label is shown 15 frames on, 15 off, hidden first.
bool recording_label_visible(unsigned frames_recorded);

}  // namespace rl

#endif
