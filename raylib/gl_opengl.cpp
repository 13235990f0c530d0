// OpenGL back end: fixed-function GL with client-side vertex arrays. The
// whole transform goes to the GL as one matrix, as raylib's shader gets it,
// so the rasteriser sees the same positions.
#include <GL/gl.h>

#include "rcore.h"

namespace {

void log_info() {
  const auto text = [](GLenum name) {
    const GLubyte *s = glGetString(name);
    return s != nullptr ? reinterpret_cast<const char *>(s) : "unknown";
  };
  TraceLog(LOG_INFO, "GL: OpenGL device information:");
  TraceLog(LOG_INFO, "    > Vendor:   %s", text(GL_VENDOR));
  TraceLog(LOG_INFO, "    > Renderer: %s", text(GL_RENDERER));
  TraceLog(LOG_INFO, "    > Version:  %s", text(GL_VERSION));
}

}  // namespace

namespace rl {

void gl_init_state() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Back faces are culled: a rectangle with one negative size draws nothing.
  // The rest (no lighting, no texture, smooth shading, identity model view)
  // is the state of a new context.
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  log_info();
  TraceLog(LOG_INFO, "RLGL: Default OpenGL state initialized successfully");
}

void gl_viewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }

void gl_clear(Color color) {
  glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void gl_draw_quads(bool blend, const float mvp[16], const float *vertices, const unsigned char *colors,
                   const unsigned short *indices, int quads) {
  // Blending an opaque colour gives that colour exactly, so opaque batches
  // skip it: the software renderer then need not read the framebuffer.
  if (blend) glEnable(GL_BLEND);
  else glDisable(GL_BLEND);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(mvp);
  glMatrixMode(GL_MODELVIEW);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
  glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, indices);
}

void gl_read_bgra(int width, int height, unsigned char *out) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
}

}  // namespace rl
