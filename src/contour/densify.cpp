#include "contour/contour.h"

#include <cmath>
#include <cstdint>

namespace {

// Side length with the sum of squares formed exactly: two coordinate differences of
// up to 2^32 each need more than 64 bits once squared and added.
double sideLength(const cv::Point& p, const cv::Point& q) {
  const __int128 dx = static_cast<int64_t>(p.x) - q.x;
  const __int128 dy = static_cast<int64_t>(p.y) - q.y;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// Appends the evenly spaced points strictly between p and q, if the side is long
// enough to receive any.
void insertSidePoints(const cv::Point& p, const cv::Point& q, double spacing,
                      std::vector<cv::Point>& points) {
  const double dist = sideLength(p, q);
  if (dist <= std::ceil(spacing * 3.0 * 0.5)) return;
  auto parts = static_cast<int64_t>(dist / spacing);
  if (dist - spacing * static_cast<double>(parts) == 0.0) --parts;
  if (parts < 2) return;
  const double stepX = (static_cast<double>(q.x) - p.x) / static_cast<double>(parts);
  const double stepY = (static_cast<double>(q.y) - p.y) / static_cast<double>(parts);
  for (int64_t k = 1; k < parts; ++k) {
    // Every inserted point lies between p and q, so it fits in 32 bits; the cast
    // truncates toward zero.
    points.emplace_back(static_cast<int>(p.x + static_cast<double>(k) * stepX),
                        static_cast<int>(p.y + static_cast<double>(k) * stepY));
  }
}

}  // namespace

cv::Mat densifyContour(std::vector<cv::Point> seeds, double spacing) {
  if (seeds.empty()) return cv::Mat(0, 2, CV_32FC1);
  std::vector<cv::Point> points;
  for (size_t i = 0; i + 1 < seeds.size(); ++i) {
    points.push_back(seeds[i]);
    insertSidePoints(seeds[i], seeds[i + 1], spacing, points);
  }
  points.push_back(seeds.back());
  insertSidePoints(seeds.back(), seeds.front(), spacing, points);

  cv::Mat contour(static_cast<int>(points.size()), 2, CV_32FC1);
  for (int row = 0; row < contour.rows; ++row) {
    contour.at<float>(row, 0) = static_cast<float>(points[row].x);
    contour.at<float>(row, 1) = static_cast<float>(points[row].y);
  }
  return contour;
}
