/*
 * Decides from sizes, seeds and settings whether a call may go ahead, and names the first limit
 * broken. The checks run in a fixed order because later ones read memory or use values that
 * earlier ones have vetted. The start contour has its own check, since its point count is known
 * only once it is built.
 */
#include <cfloat>
#include <cmath>

#include "entry/limits.h"
#include "snake.h"

namespace {

// Beyond the float range the pressure map would hold infinities, and every point
// they touch would end up not a number.
bool usablePressure(double pressure) { return std::isfinite(pressure) && std::fabs(pressure) <= FLT_MAX; }

}  // namespace

double seedPolygonPerimeter(const int32_t* seeds, int32_t seedCount) {
  double perimeter = 0.0;
  // The 64-bit index keeps 2 * i from overflowing for large seed counts.
  for (int64_t i = 0; i < seedCount; ++i) {
    // Wraps to the first seed to close the polygon: seeds (0, 0) and (3, 4) give 5 out and 5 back,
    // 10 in all.
    const int64_t j = (i + 1) % seedCount;
    // Converted before subtracting, as the difference of two int32_t values may not fit one.
    const double dx = static_cast<double>(seeds[2 * j]) - seeds[2 * i];
    const double dy = static_cast<double>(seeds[2 * j + 1]) - seeds[2 * i + 1];
    perimeter += std::sqrt(dx * dx + dy * dy);
  }
  return perimeter;
}

uint64_t resultValueCount(int32_t rows, int32_t cols) {
  if (rows < 1 || cols < 1) return 0;
  const auto pixels = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
  if (pixels > static_cast<uint64_t>(SNAKE_MAX_PIXELS)) return 0;
  return pixels * 3;
}

int imageSizeRefusal(int32_t rows, int32_t cols) {
  return resultValueCount(rows, cols) == 0 ? SNAKE_REFUSAL_IMAGE_SIZE : SNAKE_REFUSAL_NONE;
}

int argumentRefusal(const int32_t* image, int32_t rows, int32_t cols, const int32_t* seeds,
                    int32_t seedCount, const int32_t* result, int32_t spacing, double pressure) {
  if (image == nullptr || seeds == nullptr || result == nullptr) return SNAKE_REFUSAL_NULL_POINTER;
  if (const int refusal = imageSizeRefusal(rows, cols)) return refusal;
  return seedRefusal(seeds, seedCount, spacing, pressure);
}

int seedRefusal(const int32_t* seeds, int32_t seedCount, int32_t spacing, double pressure) {
  if (seedCount < 2) return SNAKE_REFUSAL_SEED_COUNT;
  // Reads the first four values, so the count must be tested before this.
  if (seeds[0] == seeds[2] && seeds[1] == seeds[3]) return SNAKE_REFUSAL_EQUAL_FIRST_SEEDS;
  if (spacing < 1) return SNAKE_REFUSAL_SPACING;
  if (!usablePressure(pressure)) return SNAKE_REFUSAL_PRESSURE;
  // Last because it walks the whole seed list.
  if (!(seedPolygonPerimeter(seeds, seedCount) <= SNAKE_MAX_SEED_PERIMETER)) {
    return SNAKE_REFUSAL_SEED_PERIMETER;
  }
  return SNAKE_REFUSAL_NONE;
}

int startContourRefusal(const cv::Mat& contour, Solver solver) {
  if (contour.rows < 1) return SNAKE_REFUSAL_CONTOUR_TOO_SHORT;
  if (contour.rows > contourPointLimit(solver)) return SNAKE_REFUSAL_CONTOUR_POINTS;
  return SNAKE_REFUSAL_NONE;
}
