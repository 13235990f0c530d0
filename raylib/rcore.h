// The layer's one internal record and the seams to its platform and OpenGL
// back ends. Public calls live in rcore.cpp, rdraw.cpp and rlog.cpp, the
// frame capture behind EndDrawing in rcapture.cpp. Only the GLFW back end,
// platform_glfw.cpp with its X11 and Wayland sides (platform_glfw_x11.cpp,
// platform_glfw_wayland.cpp), talks to GLFW and the window system, and only
// gl_opengl.cpp to OpenGL; platform_null.cpp and gl_null.cpp stand in for
// both. A back end reports what happens to the window through the input_*
// functions of window_events.cpp, which hold every rule about them.
#ifndef RL_RCORE_H
#define RL_RCORE_H

#include <csignal>

#include "camera_math.h"
#include "capture_keys.h"
#include "capture_names.h"
#include "frame_clock.h"
#include "key_state.h"
#include "raylib.h"
#include "recording_schedule.h"
#include "video_modes.h"
#include "window_hints.h"

// The recording label's dot.
#define MAROON \
  CLITERAL(Color) { 190, 33, 55, 255 }

namespace rl {

constexpr int kBatchQuads = 8192;

struct WindowData {
  void *handle;  // the back end's window
  bool ready;
  bool should_close;
  bool close_requested;  // during a poll; becomes should_close at its end
  bool resized;          // raised by a size event, cleared before the next poll
  bool fullscreen;
  bool auto_iconify;   // a focus loss to another window minimises it (only while full screen)
  bool focus_watched;  // the focus is on no window: where it goes is looked for in each poll
  unsigned flags;
  const char *title;
  int screen_width, screen_height;
  int display_width, display_height;
  int window_width, window_height;            // as the window system last sized it, in its units
  int render_width, render_height;            // the projection's size, in the window's units
  int framebuffer_width, framebuffer_height;  // in real pixels, kept by a callback
  MonitorInfo monitor;                        // the primary one, at InitWindow
};

struct TimeData {
  FrameClock clock;
};

struct InputData {
  KeyState keys;
};

struct DrawData {
  Matrix projection;
  Matrix modelview;
  float depth;
  int quads;
  bool translucent;  // some queued quad has alpha below 255
  float vertices[kBatchQuads * 4 * 3];
  unsigned char colors[kBatchQuads * 4 * 4];
  unsigned short indices[kBatchQuads * 6];
};

struct CaptureWorker;

constexpr int kLabelVertexBytes = 16384;  // stb_easy_font output for the label

struct CaptureData {
  // The working directory at start-up, where files go. Named, not held
  // open, so that captures need no more descriptors than raylib's.
  char *base_path;
  int counter;             // one number shared by screenshots and recordings
  CaptureKey key;          // what the F12 pressed during this poll asks for
  bool screenshot_wanted;  // F12 seen; the next frame drawn is saved
  bool recording;
  unsigned recordings_begun;  // handed to the worker, for matching its answers
  unsigned starts_answered;   // recordings whose start the worker has reported
  int recording_width, recording_height;
  unsigned frames_recorded;  // frames drawn since the start, for the label
  RecordingSchedule schedule;
  CaptureWorker *worker;  // started with the first capture
  unsigned char label_vertices[kLabelVertexBytes];
};

struct Core {
  unsigned config_flags;  // SetConfigFlags, read by InitWindow
  WindowData window;
  TimeData time;
  InputData input;
  DrawData draw;
  CaptureData capture;
};

extern Core core;

// Platform back end (GLFW, or the null one of the tests). Each start-up
// step that fails has logged why and left nothing open.
constexpr int kMaxVideoModes = 256;
// Starts the windowing system and reads the primary monitor's current mode.
bool platform_init(MonitorInfo &monitor);
// The primary monitor's modes as the windowing system reports them, at
// most `max`; returns how many.
int platform_video_modes(VideoMode *modes, int max);
// Opens the window (on the primary monitor when hints.fullscreen) and makes
// its context current; reports the framebuffer size through
// input_framebuffer_size before it returns.
bool platform_open_window(const WindowHints &hints, int width, int height, const char *title);
void platform_close();
void platform_iconify_window();
// Who has the keyboard focus now: the window, another client's window (X11:
// one that a window manager manages), or neither (none, the root, one of the
// manager's own). A back end that cannot tell says the window.
enum class FocusHolder { Window, Nobody, Other };
FocusHolder platform_focus_holder();
void platform_swap();
// Reports the pending events through the input_* functions.
void platform_poll_events();
// Blocks until at least one event has been reported, or a quarter of a
// second has passed (a signal may have asked to close meanwhile).
void platform_wait_events();
double platform_time();
// Sleeps about `seconds`, through signals; the frame wait's coarse part.
void platform_sleep(double seconds);

// The event interface of the back ends (window_events.cpp).
void input_window_size(int width, int height);
void input_framebuffer_size(int width, int height);
void input_window_iconify(bool iconified);
// The focus came to the window or left it.
void input_window_focus();
void input_window_close_request();
void input_key(int key, int action, int mods);
// One event poll at the end of a frame, with its rules: the resize flag
// cleared before, the wait of a minimised window after.
void poll_events();

// OpenGL back end.
void gl_init_state();
void gl_viewport(int x, int y, int width, int height);
void gl_clear(Color color);
void gl_draw_quads(bool blend, const float mvp[16], const float *vertices, const unsigned char *colors,
                   const unsigned short *indices, int quads);
// The back buffer as BGRA bytes, bottom row first (the fastest read-back).
void gl_read_bgra(int width, int height, unsigned char *out);

// Drawing internals shared with the window code.
void draw_init();
// The viewport over the framebuffer's part that the render size covers,
// the projection over the render size.
void draw_setup_viewport();
void draw_flush();
// Queues one quad; the corners go anticlockwise on screen (top-left,
// bottom-left, bottom-right, top-right for a rectangle), else it is culled.
void draw_quad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color);

// Frame capture hooks: set-up at InitWindow, the frame's capture before
// the swap, the keys after the poll, and the end of it all at CloseWindow.
void capture_init();
void capture_before_swap();
void capture_after_poll();
void capture_close();
// A key event as it comes, for F12 and the modifiers that came with it.
void capture_key(int key, int action, int mods);
// Finishes and saves what the worker holds without the GL or the display.
void capture_rescue();

// Endings that do not come through the window (endings.cpp). First in
// InitWindow, endings_begin ignores SIGXFSZ and starts a thread that takes
// the ending signals (SIGTERM, SIGINT, SIGHUP) with their actions as they
// came, so that one during start-up ends the process at once. Around the
// window system's start and the window's creation, where GLFW, the X
// libraries and the GL driver may start threads, endings_hold blocks them
// on the calling thread, so that those threads never take them, and
// endings_release undoes that. Once the window is
// open, endings_install sets their handlers and SIGPIPE's, takes them on
// the calling thread alone and ends the start-up thread; endings_cancel
// only ends it.
void endings_begin();
sigset_t endings_hold();
void endings_release(const sigset_t &before);
void endings_install();
void endings_cancel();
// A signal has asked the frame loop to close (SIGPIPE too: the reader of
// standard output is gone).
bool ending_requested();
// Last in CloseWindow: puts the old handlers back and, when a signal asked
// to close, ends the process by that signal.
void endings_finish();
// The display connection broke: saves what the capture holds, says why on
// standard error ("X server", "Wayland display" and its name) and exits
// with status 1.
[[noreturn]] void display_lost(const char *kind, const char *display_name);

}  // namespace rl

#endif
