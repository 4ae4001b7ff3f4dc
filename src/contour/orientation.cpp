#include "contour/contour.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace {

// The hull's vertex indices, counter-clockwise with y upward, starting at the vertex
// of largest x and, among those, largest y: the order that the orientation reads.
std::vector<int> hullFromRightmostVertex(const std::vector<cv::Point>& seeds) {
  std::vector<int> hull;
  cv::convexHull(seeds, hull, /*clockwise=*/false, /*returnPoints=*/false);
  const auto first = std::max_element(hull.begin(), hull.end(), [&](int a, int b) {
    const cv::Point& p = seeds[a];
    const cv::Point& q = seeds[b];
    return p.x != q.x ? p.x < q.x : p.y < q.y;
  });
  std::rotate(hull.begin(), first, hull.end());
  return hull;
}

}  // namespace

int seedOrientation(std::vector<cv::Point> seeds) {
  if (seeds.empty()) return -1;
  const std::vector<int> hull = hullFromRightmostVertex(seeds);
  int descending = 0, ascending = 0;
  for (size_t j = 0; j + 1 < hull.size(); ++j) {
    (hull[j] > hull[j + 1] ? descending : ascending) += 1;
  }
  return descending > ascending ? 1 : -1;
}
