// What the game should show: the field and the paddle seen through the
// camera, for comparing with real pixels.
#ifndef TILTBAT_E2E_SCENE_H
#define TILTBAT_E2E_SCENE_H

#include "harness.h"

namespace e2e {

struct Point {
  double x, y;
};

struct SceneModel {
  int width, height;        // the screen
  double rotation;          // degrees
  double paddle_x = 400.0;  // the paddle's left edge in world units; NaN: unknown

  Point to_screen(Point world) const;
  Point to_world(Point screen) const;
  // The colour of the pixel whose centre is at (x + 0.5, y + 0.5); `sure`
  // is false within `margin` screen pixels of any edge.
  Rgb expected(int x, int y, bool *sure, double margin = 1.5) const;
};

struct Fit {
  double rotation;
  double mismatch;  // share of sure sample pixels that differ
};

// The rotation measured from the slope of the field's top and bottom edges
// (valid while it is under about 30 degrees), and how well the whole model
// at that rotation explains the image.
Fit fit_scene(const Image &img, double paddle_x = 400.0);
// Share of sure pixels that differ from the model, over a sampling grid.
double mismatch(const Image &img, const SceneModel &model, int step = 3);
// The paddle's left edge in world units, from its green pixels and a
// rotation; NaN when there is no green.
double paddle_left(const Image &img, double rotation);

}  // namespace e2e

#endif
