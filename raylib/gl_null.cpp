// The null back end's GL: a CPU framebuffer of the window's framebuffer
// size, cleared and filled with the batch's triangles as the fixed-function
// GL would (back faces culled, pixel centres inside, source-alpha blending),
// so that the capture reads real pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform_null.h"
#include "rcore.h"

using rl::core;

namespace {

struct NullGl {
  int viewport_x, viewport_y, viewport_width, viewport_height;
  int width, height;
  std::vector<unsigned char> bgra;  // bottom row first, as the GL reads back
  bool skip_pixels;
};

NullGl gl;

// Follows the window's size lazily, when the pixels are next used. A change of size loses the old
// picture: every byte starts again at 0.
void fit_framebuffer() {
  const int width = core.window.framebuffer_width, height = core.window.framebuffer_height;
  if (width == gl.width && height == gl.height) return;
  gl.width = width;
  gl.height = height;
  gl.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
}

struct Point {
  float x, y;
};

// Window coordinates, y up, of one vertex through the matrix and viewport.
Point to_window(const float m[16], const float *v) {
  const float cx = m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12];
  const float cy = m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13];
  // Depth is not computed, as nothing here tests it. With a viewport 800 wide at x 0 and cw 1, a
  // cx of 0 lands on 400.
  const float cw = m[3] * v[0] + m[7] * v[1] + m[11] * v[2] + m[15];
  return Point{
      static_cast<float>(gl.viewport_x) + (cx / cw + 1.0f) * 0.5f * static_cast<float>(gl.viewport_width),
      static_cast<float>(gl.viewport_y) + (cy / cw + 1.0f) * 0.5f * static_cast<float>(gl.viewport_height)};
}

// Twice the signed area of a, b and the point, positive when the point is left of a→b: for (0,0),
// (4,0) and (1,2) it is 4 * 2 - 0 = 8.
float edge(Point a, Point b, float x, float y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); }

// Does not check x and y; fill_triangle keeps them inside the framebuffer.
void put(int x, int y, const unsigned char *rgba, bool blend) {
  unsigned char *p = &gl.bgra[(static_cast<std::size_t>(y) * gl.width + x) * 4];
  const unsigned char src[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
  if (!blend) {
    std::copy(src, src + 4, p);
    return;
  }
  const float a = rgba[3] / 255.0f;
  // Alpha is blended like the colours: a source alpha of 128 over 255 gives 64.25 + 127 and is
  // stored as 191.
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(std::lround(src[k] * a + p[k] * (1.0f - a)));
}

void fill_triangle(Point a, Point b, Point c, const unsigned char *rgba, bool blend) {
  // Anticlockwise in window coordinates is the front face.
  if (edge(a, b, c.x, c.y) <= 0.0f) return;
  // The bounding box is cut to the framebuffer, so a triangle wholly outside leaves an empty range
  // and draws nothing.
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
  const int x1 = std::min(gl.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
  const int y1 = std::min(gl.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      if (edge(a, b, px, py) >= 0.0f && edge(b, c, px, py) >= 0.0f && edge(c, a, px, py) >= 0.0f)
        put(x, y, rgba, blend);
    }
  }
}

}  // namespace

namespace rl {

// Here y counts from the top while rows are stored from the bottom: at height 600, y 0 reads row
// 599. The result packs red in the highest byte and alpha in the lowest; outside the framebuffer
// it is 0.
unsigned null_pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= gl.width || y >= gl.height) return 0;
  const unsigned char *p = &gl.bgra[(static_cast<std::size_t>(gl.height - 1 - y) * gl.width + x) * 4];
  return static_cast<unsigned>(p[2]) << 24 | static_cast<unsigned>(p[1]) << 16 |
         static_cast<unsigned>(p[0]) << 8 | p[3];
}

// Turning it off makes clears and draws return at once; gl_read_bgra still copies whatever the
// framebuffer holds.
void null_rasterise(bool on) { gl.skip_pixels = !on; }

void gl_init_state() { TraceLog(LOG_INFO, "RLGL: Default OpenGL state initialized successfully"); }

// Only moves and scales vertices in to_window; it neither clips drawing nor limits a clear.
void gl_viewport(int x, int y, int width, int height) {
  gl.viewport_x = x;
  gl.viewport_y = y;
  gl.viewport_width = width;
  gl.viewport_height = height;
}

void gl_clear(Color color) {
  if (gl.skip_pixels) return;
  fit_framebuffer();
  for (std::size_t i = 0; i < gl.bgra.size(); i += 4) {
    gl.bgra[i] = color.b;
    gl.bgra[i + 1] = color.g;
    gl.bgra[i + 2] = color.r;
    gl.bgra[i + 3] = color.a;
  }
}

void gl_draw_quads(bool blend, const float mvp[16], const float *vertices, const unsigned char *colors,
                   const unsigned short *indices, int quads) {
  if (gl.skip_pixels) return;
  fit_framebuffer();
  // Two triangles of three indices make a quad, so six indices are used per quad. Each triangle
  // takes the colour of its first vertex throughout, with no gradient.
  for (int t = 0; t < quads * 2; ++t) {
    const unsigned short *i = &indices[t * 3];
    fill_triangle(to_window(mvp, &vertices[i[0] * 3]), to_window(mvp, &vertices[i[1] * 3]),
                  to_window(mvp, &vertices[i[2] * 3]), &colors[i[0] * 4], blend);
  }
}

void gl_read_bgra(int width, int height, unsigned char *out) {
  fit_framebuffer();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char *o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
      // The size asked for may exceed the framebuffer; pixels beyond it are returned as zeros.
      if (x < gl.width && y < gl.height) {
        const unsigned char *p = &gl.bgra[(static_cast<std::size_t>(y) * gl.width + x) * 4];
        std::copy(p, p + 4, o);
      } else {
        std::fill(o, o + 4, 0);
      }
    }
  }
}

}  // namespace rl
