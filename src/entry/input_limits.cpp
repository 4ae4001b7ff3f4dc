#include "entry/limits.h"

#include <cmath>

#include "snake.h"

namespace {

double seedPolygonPerimeter(const int32_t* seeds, int32_t seedCount) {
  double perimeter = 0.0;
  for (int32_t i = 0; i < seedCount; ++i) {
    const int32_t j = (i + 1) % seedCount;
    const double dx = static_cast<double>(seeds[2 * j]) - seeds[2 * i];
    const double dy = static_cast<double>(seeds[2 * j + 1]) - seeds[2 * i + 1];
    perimeter += std::sqrt(dx * dx + dy * dy);
  }
  return perimeter;
}

}  // namespace

uint64_t resultValueCount(int32_t rows, int32_t cols) {
  if (rows < 1 || cols < 1) return 0;
  const auto pixels = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
  if (pixels > static_cast<uint64_t>(SNAKE_MAX_PIXELS)) return 0;
  return pixels * 3;
}

bool callWithinLimits(const int32_t* image, int32_t rows, int32_t cols, const int32_t* seeds,
                      int32_t seedCount, const int32_t* result, int32_t spacing,
                      double pressure) {
  if (image == nullptr || seeds == nullptr || result == nullptr) return false;
  if (resultValueCount(rows, cols) == 0) return false;
  if (seedCount < 2 || spacing < 1 || !std::isfinite(pressure)) return false;
  if (seeds[0] == seeds[2] && seeds[1] == seeds[3]) return false;
  return seedPolygonPerimeter(seeds, seedCount) <= SNAKE_MAX_SEED_PERIMETER;
}

bool startContourWithinLimits(const cv::Mat& contour) {
  return contour.rows >= 1 && contour.rows <= SNAKE_MAX_CONTOUR_POINTS;
}
