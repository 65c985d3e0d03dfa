#pragma once
// Least-squares line through points: the centred sums both the vibrato estimate and the
// glide test need. Sums run in point order, so results are bit-identical run to run.

#include <cstddef>
#include <vector>

namespace pelmora::line_fit {

struct Sums {
  double mean_x = 0.0;
  double mean_y = 0.0;
  double covariance = 0.0;
  double x_variance = 0.0;
  double y_variance = 0.0;

  double slope() const { return covariance / x_variance; }
};

// `x` and `y` read a point's coordinates; the points must not be empty.
template <class Point, class X, class Y>
Sums centred_sums(const std::vector<Point>& points, X x, Y y) {
  const double n = static_cast<double>(points.size());
  Sums s;
  for (const Point& p : points) {
    s.mean_x += x(p);
    s.mean_y += y(p);
  }
  s.mean_x /= n;
  s.mean_y /= n;
  for (const Point& p : points) {
    const double dx = x(p) - s.mean_x;
    const double dy = y(p) - s.mean_y;
    s.covariance += dx * dy;
    s.x_variance += dx * dx;
    s.y_variance += dy * dy;
  }
  return s;
}

}  // namespace pelmora::line_fit
