#include "contour/contour.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// The closed polygon as float columns: the points with the first one repeated at
// the end, the steps between consecutive points and the cumulative arc length.
// Every value is rounded to single precision when stored.
struct ArcTable {
  std::vector<float> x, y, dx, dy, cum, segLen;
};

ArcTable arcTable(const cv::Mat& contour) {
  const int n = contour.rows;
  ArcTable t;
  t.x.resize(n + 1);
  t.y.resize(n + 1);
  t.dx.assign(n + 1, 0.0f);
  t.dy.assign(n + 1, 0.0f);
  t.cum.assign(n + 1, 0.0f);
  t.segLen.resize(n);
  for (int i = 0; i <= n; ++i) {
    t.x[i] = contour.at<float>(i % n, 0);
    t.y[i] = contour.at<float>(i % n, 1);
  }
  for (int i = 1; i <= n; ++i) {
    t.dx[i] = static_cast<float>(static_cast<double>(t.x[i]) - t.x[i - 1]);
    t.dy[i] = static_cast<float>(static_cast<double>(t.y[i]) - t.y[i - 1]);
    const double dx = t.dx[i], dy = t.dy[i];
    t.cum[i] = static_cast<float>(t.cum[i - 1] + std::sqrt(dx * dx + dy * dy));
  }
  for (int i = 0; i < n; ++i) {
    t.segLen[i] = static_cast<float>(static_cast<double>(t.cum[i + 1]) - t.cum[i]);
  }
  return t;
}

}  // namespace

std::optional<cv::Mat> resampleContour(const cv::Mat& contour, int step, int height, int width,
                                       int64_t pointLimit) {
  const int n = contour.rows;
  if (n < 1 || step < 1) return cv::Mat(0, 2, CV_32FC1);
  const ArcTable t = arcTable(contour);
  const double length = t.cum[n];
  // Decided before the samples are allocated: at most one of them is dropped below.
  if (!(std::floor(length / step) <= static_cast<double>(pointLimit))) return std::nullopt;
  const auto sampleCount = static_cast<int64_t>(std::floor(length / step)) + 1;

  std::vector<float> xs(sampleCount), ys(sampleCount);
  float lastPosition = 0.0f;
  int seg = 0;
  for (int64_t k = 0; k < sampleCount; ++k) {
    const auto position = static_cast<float>(k * step);
    lastPosition = position;
    // Forward search only; a NaN in the table compares false and is passed over.
    while (seg < n - 1 && !(t.cum[seg + 1] >= position)) ++seg;
    // A zero-length segment (only the first can be chosen) yields its start point.
    const double along =
        t.segLen[seg] == 0.0f
            ? 0.0
            : (static_cast<double>(position) - t.cum[seg]) / t.segLen[seg];
    xs[k] = static_cast<float>(t.x[seg] + along * t.dx[seg + 1]);
    ys[k] = static_cast<float>(t.y[seg] + along * t.dy[seg + 1]);
  }

  // The last sample goes when it lies closer than half a step to the closing point.
  int64_t kept = sampleCount;
  if (!(step / 2 <= length - lastPosition)) --kept;
  if (kept > pointLimit) return std::nullopt;

  cv::Mat result(static_cast<int>(kept), 2, CV_32FC1);
  for (int k = 0; k < result.rows; ++k) {
    result.at<float>(k, 0) = clampCoordinate(xs[k], width);
    result.at<float>(k, 1) = clampCoordinate(ys[k], height);
  }
  return result;
}

cv::Mat resampleContour(const cv::Mat& contour, int step, int height, int width) {
  std::optional<cv::Mat> resampled =
      resampleContour(contour, step, height, width, std::numeric_limits<int>::max());
  if (!resampled) throw std::length_error("resampled contour beyond the size of a matrix");
  return *resampled;
}
