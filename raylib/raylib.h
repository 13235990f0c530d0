// Tiltbat's raylib-compatible layer: the raylib 5.0 API subset the game uses,
// with raylib's names, types and values. Written for this project. What only
// the layer itself uses (other colours) is in rcore.h.
#ifndef RAYLIB_H
#define RAYLIB_H

#include <stdarg.h>
#include <stdbool.h>

#define RAYLIB_VERSION "5.0"

#if defined(__cplusplus)
#define CLITERAL(type) type
#else
#define CLITERAL(type) (type)
#endif

// clang-format off
#define RAYWHITE CLITERAL(Color){245, 245, 245, 255}
#define RED CLITERAL(Color){230, 41, 55, 255}
#define GREEN CLITERAL(Color){0, 228, 48, 255}
// clang-format on

typedef struct Vector2 {
  float x;
  float y;
} Vector2;

typedef struct Color {
  unsigned char r;
  unsigned char g;
  unsigned char b;
  unsigned char a;
} Color;

typedef struct Camera2D {
  Vector2 offset;
  Vector2 target;
  float rotation;
  float zoom;
} Camera2D;

typedef enum {
  FLAG_VSYNC_HINT = 0x00000040,
  FLAG_FULLSCREEN_MODE = 0x00000002,
  FLAG_WINDOW_RESIZABLE = 0x00000004,
  FLAG_WINDOW_UNDECORATED = 0x00000008,
  FLAG_WINDOW_HIDDEN = 0x00000080,
  FLAG_WINDOW_MINIMIZED = 0x00000200,
  FLAG_WINDOW_MAXIMIZED = 0x00000400,
  FLAG_WINDOW_UNFOCUSED = 0x00000800,
  FLAG_WINDOW_TOPMOST = 0x00001000,
  FLAG_WINDOW_ALWAYS_RUN = 0x00000100,
  FLAG_WINDOW_TRANSPARENT = 0x00000010,
  FLAG_WINDOW_HIGHDPI = 0x00002000,
  FLAG_WINDOW_MOUSE_PASSTHROUGH = 0x00004000,
  FLAG_BORDERLESS_WINDOWED_MODE = 0x00008000,
  FLAG_MSAA_4X_HINT = 0x00000020,
  FLAG_INTERLACED_HINT = 0x00010000
} ConfigFlags;

typedef enum {
  KEY_SPACE = 32,
  KEY_ESCAPE = 256,
  KEY_ENTER = 257,
  KEY_RIGHT = 262,
  KEY_LEFT = 263,
  KEY_DOWN = 264,
  KEY_UP = 265,
  KEY_CAPS_LOCK = 280,
  KEY_NUM_LOCK = 282,
  KEY_F12 = 301,
  KEY_LEFT_CONTROL = 341
} KeyboardKey;

typedef enum {
  LOG_ALL = 0,
  LOG_TRACE,
  LOG_DEBUG,
  LOG_INFO,
  LOG_WARNING,
  LOG_ERROR,
  LOG_FATAL,
  LOG_NONE
} TraceLogLevel;

// Takes the place of the log's own printing while set.
typedef void (*TraceLogCallback)(int logLevel, const char *text, va_list args);

#if defined(__cplusplus)
extern "C" {
#endif

// Window and loop timing
void InitWindow(int width, int height, const char *title);
void CloseWindow(void);
bool WindowShouldClose(void);
bool IsWindowReady(void);
bool IsWindowResized(void);
void SetConfigFlags(unsigned int flags);
int GetScreenWidth(void);
int GetScreenHeight(void);
void SetTargetFPS(int fps);
float GetFrameTime(void);

// Log
void TraceLog(int logLevel, const char *text, ...);
void SetTraceLogCallback(TraceLogCallback callback);

// Input
bool IsKeyDown(int key);

// Drawing and camera
void ClearBackground(Color color);
void BeginDrawing(void);
void EndDrawing(void);
void BeginMode2D(Camera2D camera);
void EndMode2D(void);
void DrawRectangleV(Vector2 position, Vector2 size, Color color);

#if defined(__cplusplus)
}
#endif

#endif  // RAYLIB_H
