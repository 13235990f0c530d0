// Matrix maths of the 2D camera and the screen projection, in raylib's
// conventions: m0..m15 column-major, translation in m12, m13, m14.
#ifndef RL_CAMERA_MATH_H
#define RL_CAMERA_MATH_H

#include "raylib.h"

#define PI 3.14159265358979323846f
#define DEG2RAD (PI / 180.0f)

namespace rl {

struct Matrix {
  float m0, m4, m8, m12;
  float m1, m5, m9, m13;
  float m2, m6, m10, m14;
  float m3, m7, m11, m15;
};

Matrix matrix_identity();
// Returns R·L: L is applied first, summed in raylib's float order.
Matrix matrix_multiply(const Matrix &left, const Matrix &right);
// Orthographic projection with (0, 0) at the top-left and y growing down.
Matrix matrix_screen_ortho(int width, int height);
// offset · rotate(rotation°) · scale(zoom) · translate(−target).
Matrix camera_matrix(const Camera2D &camera);
Vector2 transform_point(const Matrix &m, Vector2 p);
// Column-major float array, as OpenGL takes a matrix.
void matrix_to_gl(const Matrix &m, float out[16]);

}  // namespace rl

#endif
