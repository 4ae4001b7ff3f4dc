#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "contour/contour.h"

namespace {

struct Point {
  double x, y;
};

double cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether segments ab and cd cross at a point inside both; where they do, `at` is it.
bool crossing(Point a, Point b, Point c, Point d, Point& at) {
  const double d1 = cross(c, d, a), d2 = cross(c, d, b);
  const double d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (!(((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))))
    return false;
  const double t = d1 / (d1 - d2);
  at = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  return true;
}

double signedArea(const std::vector<Point>& points) {
  double twice = 0.0;
  for (size_t i = 0, n = points.size(); i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    twice += p.x * q.y - q.x * p.y;
  }
  return twice / 2.0;
}

// The first pair of sides i < j that cross, found through a grid of cells about as
// large as the longest side, so that each side is tested against its neighbours only.
bool firstCrossing(const std::vector<Point>& points, size_t& first, size_t& second, Point& at) {
  const size_t n = points.size();
  double cell = 1.0;
  for (size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    cell = std::max(cell, std::max(std::fabs(q.x - p.x), std::fabs(q.y - p.y)));
  }
  std::unordered_multimap<int64_t, size_t> sides;
  auto key = [](int64_t cx, int64_t cy) { return (cx << 32) ^ (cy & 0xffffffff); };
  auto cellOf = [cell](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
  sides.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    for (int64_t cx = cellOf(std::min(p.x, q.x)); cx <= cellOf(std::max(p.x, q.x)); ++cx)
      for (int64_t cy = cellOf(std::min(p.y, q.y)); cy <= cellOf(std::max(p.y, q.y)); ++cy)
        sides.emplace(key(cx, cy), i);
  }
  bool found = false;
  for (const auto& [cellKey, i] : sides) {
    const auto range = sides.equal_range(cellKey);
    for (auto it = range.first; it != range.second; ++it) {
      const size_t j = it->second;
      if (j <= i + 1 || (i == 0 && j == n - 1)) continue;
      if (found && (i > first || (i == first && j >= second))) continue;
      Point crossingPoint;
      if (crossing(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n], crossingPoint)) {
        first = i;
        second = j;
        at = crossingPoint;
        found = true;
      }
    }
  }
  return found;
}

}  // namespace

cv::Mat withoutLoops(const cv::Mat& contour, int maxCuts) {
  std::vector<Point> points(contour.rows);
  for (int i = 0; i < contour.rows; ++i)
    points[i] = {contour.at<float>(i, 0), contour.at<float>(i, 1)};
  const double orientation = signedArea(points);
  bool changed = false;
  size_t first = 0, second = 0;
  Point at{};
  for (int cut = 0; cut < maxCuts && points.size() >= 4 && firstCrossing(points, first, second, at);
       ++cut) {
    // Sides first and second cross: the contour is two loops joined there.
    std::vector<Point> inner{at};
    inner.insert(inner.end(), points.begin() + first + 1, points.begin() + second + 1);
    std::vector<Point> outer(points.begin(), points.begin() + first + 1);
    outer.push_back(at);
    outer.insert(outer.end(), points.begin() + second + 1, points.end());
    const double innerArea = signedArea(inner), outerArea = signedArea(outer);
    // Keep the loop that runs the way the whole contour runs, the larger if both do:
    // a loop turned inside out would grow under a pressure meant to shrink it.
    const bool innerRight = (innerArea > 0) == (orientation > 0);
    const bool outerRight = (outerArea > 0) == (orientation > 0);
    const bool keepInner = innerRight && (!outerRight || std::fabs(innerArea) > std::fabs(outerArea));
    points = keepInner ? std::move(inner) : std::move(outer);
    changed = true;
  }
  if (!changed) return contour;
  cv::Mat result(static_cast<int>(points.size()), 2, CV_32FC1);
  for (int i = 0; i < result.rows; ++i) {
    result.at<float>(i, 0) = static_cast<float>(points[i].x);
    result.at<float>(i, 1) = static_cast<float>(points[i].y);
  }
  return result;
}
