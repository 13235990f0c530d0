#include "null_raylib.h"

#include "raylib.h"

namespace null_raylib {
int held_key;
volatile unsigned sink;
}  // namespace null_raylib

using null_raylib::sink;

extern "C" {

// The shell's calls, linked with it but never made by a benchmark.
void SetConfigFlags(unsigned int) {}
void InitWindow(int, int, const char *) {}
bool IsWindowReady(void) { return false; }
void SetTargetFPS(int) {}
int GetScreenWidth(void) { return 0; }
int GetScreenHeight(void) { return 0; }
// True, so a loop that runs until this says so ends at its first test.
bool WindowShouldClose(void) { return true; }
bool IsWindowResized(void) { return false; }
float GetFrameTime(void) { return 0.0f; }
void BeginDrawing(void) {}
void EndDrawing(void) {}
void CloseWindow(void) {}
void SetTraceLogCallback(TraceLogCallback) {}

// Exact match, so KEY_LEFT and KEY_RIGHT can't both be held in one run.
bool IsKeyDown(int key) { return key == null_raylib::held_key; }
void BeginMode2D(Camera2D camera) { sink = sink + static_cast<unsigned>(camera.rotation); }
void EndMode2D(void) { sink = sink + 1; }
void ClearBackground(Color color) { sink = sink + color.r; }
void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
  sink = sink + static_cast<unsigned>(position.x + size.x) + color.g;
}

}  // extern "C"
