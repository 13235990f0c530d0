/*
 * Builds the matrices that take world points through the 2D camera and on to clip space, applies
 * them to points and lays them out for OpenGL. Code that works by (row, column) goes through at
 * and set, which rely on the order of Matrix's fields; the rest names the fields directly.
 */
#include "camera_math.h"

#include <cmath>

namespace rl {

namespace {

// Element access by (row, column) over the column-major layout.
float at(const Matrix &m, int row, int col) {
  const float *f = &m.m0;
  // The struct is declared row by row: m0 m4 m8 m12 / m1 m5 ...
  return f[row * 4 + col];
}

void set(Matrix &m, int row, int col, float v) {
  float *f = &m.m0;
  f[row * 4 + col] = v;
}

}  // namespace

Matrix matrix_identity() {
  Matrix m{};
  m.m0 = m.m5 = m.m10 = m.m15 = 1.0f;
  return m;
}

Matrix matrix_multiply(const Matrix &left, const Matrix &right) {
  Matrix out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Row r of `right` times column c of `left`, added one term at a time because float rounding
      // depends on the order.
      float sum = at(left, 0, c) * at(right, r, 0);
      sum = sum + at(left, 1, c) * at(right, r, 1);
      sum = sum + at(left, 2, c) * at(right, r, 2);
      sum = sum + at(left, 3, c) * at(right, r, 3);
      set(out, r, c, sum);
    }
  }
  return out;
}

// For 800 by 600, m0 = 0.0025 and m12 = -1 take x = 800 to 1, while the negative tb gives m13 = 1
// and takes y = 600 to -1. Both sizes are divisors, so neither may be zero.
Matrix matrix_screen_ortho(int width, int height) {
  // Worked out in double and stored as float, as rlgl's ortho does.
  const double left = 0.0, right = width, bottom = height, top = 0.0;
  const double near_plane = 0.0, far_plane = 1.0;
  const double rl = right - left, tb = top - bottom, fn = far_plane - near_plane;
  Matrix m{};
  m.m0 = static_cast<float>(2.0 / rl);
  m.m5 = static_cast<float>(2.0 / tb);
  m.m10 = static_cast<float>(-2.0 / fn);
  m.m12 = static_cast<float>(-(left + right) / rl);
  m.m13 = static_cast<float>(-(top + bottom) / tb);
  m.m14 = static_cast<float>(-(far_plane + near_plane) / fn);
  m.m15 = 1.0f;
  return m;
}

Matrix camera_matrix(const Camera2D &camera) {
  const float theta = camera.rotation * DEG2RAD;
  const float a = camera.zoom * std::cos(theta);
  const float b = camera.zoom * std::sin(theta);
  // Makes the target land on the offset: with target (10, 0), offset (100, 50), zoom 2 and 90°, ty
  // is -20 and the target's y becomes 20 - 20 + 50 = 50.
  const float tx = (-camera.target.x) * a + (-camera.target.y) * (-b);
  const float ty = (-camera.target.x) * b + (-camera.target.y) * a;
  Matrix m = matrix_identity();
  m.m0 = a;
  m.m4 = -b;
  m.m1 = b;
  m.m5 = a;
  m.m12 = tx + camera.offset.x;
  m.m13 = ty + camera.offset.y;
  return m;
}

Vector2 transform_point(const Matrix &m, Vector2 p) {
  return Vector2{m.m0 * p.x + m.m4 * p.y + m.m12, m.m1 * p.x + m.m5 * p.y + m.m13};
}

void matrix_to_gl(const Matrix &m, float out[16]) {
  // Copying the struct straight would transpose it: m12 is fourth in memory but belongs at
  // out[12].
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = at(m, r, c);
}

}  // namespace rl
