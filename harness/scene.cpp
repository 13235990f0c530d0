/*
 * Predicts the colour of each screen pixel from a rotation and a paddle position, and measures
 * both back from a real image. Pixels are mapped into an 800 by 600 world and compared there with
 * the field and paddle rectangles. fit_scene gets the angle from the field's edges, then has
 * mismatch judge the model at that angle.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace e2e {

namespace {

constexpr double kDeg = M_PI / 180.0;

struct Rect {
  double x0, y0, x1, y1;
};

// Distance from a point inside or outside to the nearest edge of a rectangle.
double edge_distance(const Rect &r, Point p) {
  const bool inside = p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
  if (inside) return std::min({p.x - r.x0, r.x1 - p.x, p.y - r.y0, r.y1 - p.y});
  const double dx = std::max({r.x0 - p.x, 0.0, p.x - r.x1});
  const double dy = std::max({r.y0 - p.y, 0.0, p.y - r.y1});
  // Outside but alongside an edge: distance to that edge's line.
  if (dx == 0) return dy;
  if (dy == 0) return dx;
  // Beyond a corner: 3 to the side and 4 below gives 5.
  return std::hypot(dx, dy);
}

// Half-open, so a point on the right or bottom edge is outside.
bool contains(const Rect &r, Point p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

}  // namespace

// Turns about the world point (400, 300), which lands on the screen centre, without scaling. At 90
// degrees on an 800 by 600 screen, (500, 300) goes to (400, 400).
Point SceneModel::to_screen(Point w) const {
  const double c = std::cos(rotation * kDeg), s = std::sin(rotation * kDeg);
  const double dx = w.x - 400.0, dy = w.y - 300.0;
  return Point{width / 2.0 + c * dx - s * dy, height / 2.0 + s * dx + c * dy};
}

// The inverse of to_screen, with the signs of the sine swapped; the two must change together.
Point SceneModel::to_world(Point p) const {
  const double c = std::cos(rotation * kDeg), s = std::sin(rotation * kDeg);
  const double dx = p.x - width / 2.0, dy = p.y - height / 2.0;
  return Point{400.0 + c * dx + s * dy, 300.0 - s * dx + c * dy};
}

Rgb SceneModel::expected(int x, int y, bool *sure, double margin) const {
  const Point w = to_world(Point{x + 0.5, y + 0.5});
  const Rect field{0, 0, 800, 600};
  *sure = edge_distance(field, w) > margin;
  if (!std::isnan(paddle_x)) {
    const Rect paddle{paddle_x, 560, paddle_x + 80, 570};
    *sure = *sure && edge_distance(paddle, w) > margin;
    // The paddle lies over the field, so it is tested first.
    if (contains(paddle, w)) return kGreen;
  }
  if (contains(field, w)) return kRed;
  return kRaywhite;
}

double mismatch(const Image &img, const SceneModel &model, int step) {
  long sure_count = 0, wrong = 0;
  for (int y = step / 2; y < img.height; y += step) {
    for (int x = step / 2; x < img.width; x += step) {
      bool sure = false;
      const Rgb want = model.expected(x, y, &sure);
      if (!sure) continue;
      // With the paddle's place unknown, its pixels say nothing.
      if (std::isnan(model.paddle_x) && img.at(x, y) == kGreen) continue;
      ++sure_count;
      wrong += img.at(x, y) != want;
    }
  }
  // With no sure pixel, as in an empty image, the result is a full mismatch rather than a division
  // by zero.
  return sure_count == 0 ? 1.0 : static_cast<double>(wrong) / static_cast<double>(sure_count);
}

namespace {

// Slope of the line through (x, y) samples, by least squares.
double slope(const std::vector<Point> &pts) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Point &p : pts) {
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    sxy += p.x * p.y;
  }
  const double n = static_cast<double>(pts.size());
  // For (0, 0) and (2, 1) this is (2*2 - 2*1) / (2*4 - 2*2) = 0.5.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

Fit fit_scene(const Image &img, double paddle_x) {
  // The field's top and bottom edges, column by column across its middle:
  // where the background ends from above and from below.
  std::vector<Point> top, bottom;
  // Takes 501 columns, so the image must be at least that wide.
  for (int x = img.width / 2 - 250; x <= img.width / 2 + 250; ++x) {
    for (int y = 0; y < img.height; ++y) {
      if (img.at(x, y) != kRaywhite) {
        // A column counts only if its first non-background pixel is pure red, which drops blended
        // edges and the paddle.
        if (img.at(x, y) == kRed) top.push_back(Point{x + 0.5, static_cast<double>(y)});
        break;
      }
    }
    for (int y = img.height - 1; y >= 0; --y) {
      if (img.at(x, y) != kRaywhite) {
        // The lower side of the last red pixel, matching the upper side taken for the top edge.
        if (img.at(x, y) == kRed) bottom.push_back(Point{x + 0.5, y + 1.0});
        break;
      }
    }
  }
  if (top.size() < 100 || bottom.size() < 100) return Fit{NAN, 1.0};
  const double angle = std::atan((slope(top) + slope(bottom)) / 2.0) / kDeg;
  return Fit{angle, mismatch(img, SceneModel{img.width, img.height, angle, paddle_x})};
}

double paddle_left(const Image &img, double rotation) {
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.at(x, y) == kGreen) {
        sx += x + 0.5;
        sy += y + 0.5;
        ++n;
      }
    }
  }
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  const SceneModel m{img.width, img.height, rotation};
  // The centre of the green pixels less half the paddle's width of 80: a centre at 440 gives 400.
  // A partly hidden paddle would shift it.
  return m.to_world(Point{sx / n, sy / n}).x - 40.0;
}

}  // namespace e2e
