// Clearing, the 2D camera and rectangles. Quads are batched in the core
// record and drawn at each flush with the projection times the model view.
#include "rcore.h"

using rl::core;

namespace rl {

void draw_init() {
  for (int q = 0; q < kBatchQuads; ++q) {
    const auto v = static_cast<unsigned short>(q * 4);
    unsigned short *i = &core.draw.indices[q * 6];
    // Two triangles per quad: TL-BL-BR and TL-BR-TR.
    i[0] = v;
    i[1] = static_cast<unsigned short>(v + 1);
    i[2] = static_cast<unsigned short>(v + 2);
    i[3] = v;
    i[4] = static_cast<unsigned short>(v + 2);
    i[5] = static_cast<unsigned short>(v + 3);
  }
  core.draw.quads = 0;
  core.draw.depth = -1.0f;
  core.draw.modelview = matrix_identity();
}

// The projection is in the window's units and the viewport in the
// framebuffer's pixels, so that on a scaled output the picture is drawn at
// the framebuffer's own resolution, not upscaled by the compositor.
void draw_setup_viewport() {
  const WindowData &w = core.window;
  const auto in_pixels = [](int units, int pixels, int window_units) {
    if (window_units <= 0) return units;
    return static_cast<int>(static_cast<long long>(units) * pixels / window_units);
  };
  gl_viewport(0, 0, in_pixels(w.render_width, w.framebuffer_width, w.window_width),
              in_pixels(w.render_height, w.framebuffer_height, w.window_height));
  core.draw.projection =
      matrix_multiply(matrix_identity(), matrix_screen_ortho(w.render_width, w.render_height));
  core.draw.modelview = matrix_identity();
}

void draw_flush() {
  if (core.draw.quads > 0 && core.window.ready) {
    float mvp[16];
    matrix_to_gl(matrix_multiply(core.draw.modelview, core.draw.projection), mvp);
    gl_draw_quads(core.draw.translucent, mvp, core.draw.vertices, core.draw.colors, core.draw.indices,
                  core.draw.quads);
  }
  core.draw.quads = 0;
  core.draw.translucent = false;
  core.draw.depth = -1.0f;
}

}  // namespace rl

namespace {

void put_vertex(int index, float x, float y, float z, Color color) {
  float *v = &core.draw.vertices[index * 3];
  v[0] = x;
  v[1] = y;
  v[2] = z;
  unsigned char *c = &core.draw.colors[index * 4];
  c[0] = color.r;
  c[1] = color.g;
  c[2] = color.b;
  c[3] = color.a;
}

}  // namespace

namespace rl {

void draw_quad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color) {
  if (core.draw.quads == kBatchQuads) draw_flush();
  const float z = core.draw.depth;
  const int first = core.draw.quads * 4;
  put_vertex(first + 0, a.x, a.y, z, color);
  put_vertex(first + 1, b.x, b.y, z, color);
  put_vertex(first + 2, c.x, c.y, z, color);
  put_vertex(first + 3, d.x, d.y, z, color);
  core.draw.translucent = core.draw.translucent || color.a < 255;
  core.draw.quads++;
  core.draw.depth += 1.0f / 20000.0f;
}

}  // namespace rl

extern "C" {

void ClearBackground(Color color) {
  // No flush: quads queued before the clear are drawn after it, as in raylib.
  if (core.window.ready) rl::gl_clear(color);
}

void BeginMode2D(Camera2D camera) {
  rl::draw_flush();
  core.draw.modelview = rl::matrix_multiply(rl::matrix_identity(), rl::camera_matrix(camera));
}

void EndMode2D(void) {
  rl::draw_flush();
  core.draw.modelview = rl::matrix_identity();
}

void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
  const float x = position.x, y = position.y;
  const float right = x + size.x, bottom = y + size.y;
  rl::draw_quad({x, y}, {x, bottom}, {right, bottom}, {right, y}, color);
}

}  // extern "C"
