/*
 * Draws a closed contour into the caller's own row-major mask and fills what the mask's nonzero
 * pixels enclose, both in place. Each call checks the mask's pointer and size before it wraps or
 * writes the memory, and answers with a refusal code.
 */
#include "entry/limits.h"
#include "entry/render.h"
#include "snake.h"

namespace {

int maskRefusal(const uint8_t* mask, int32_t rows, int32_t cols) {
  if (mask == nullptr) return SNAKE_REFUSAL_NULL_POINTER;
  return imageSizeRefusal(rows, cols);
}

}  // namespace

extern "C" SNAKE_API int32_t snakeDrawPolygon(const float* points, int32_t pointCount,
                                              int32_t rows, int32_t cols, uint8_t* mask,
                                              uint8_t value) {
  // Null points are accepted with a count of 0, which draws nothing once the mask has passed.
  if (points == nullptr && pointCount > 0) return SNAKE_REFUSAL_NULL_POINTER;
  if (const int refusal = maskRefusal(mask, rows, cols)) return refusal;
  if (pointCount < 0) return SNAKE_REFUSAL_SEED_COUNT;
  if (pointCount == 0) return SNAKE_REFUSAL_NONE;
  // The caller's arrays seen as matrices, nothing copied.
  const cv::Mat contour(pointCount, 2, CV_32FC1, const_cast<float*>(points));
  // Widened so that y * width + x is computed in 64 bits.
  const int64_t width = cols;
  forEachContourPixel(contour, cols, rows, [&](int x, int y) { mask[y * width + x] = value; });
  return SNAKE_REFUSAL_NONE;
}

extern "C" SNAKE_API int32_t snakeFillRegion(int32_t rows, int32_t cols, uint8_t* mask,
                                             uint8_t value) {
  if (const int refusal = maskRefusal(mask, rows, cols)) return refusal;
  try {
    cv::Mat view(rows, cols, CV_8UC1, mask);
    fillEnclosedRegion(view, value);
  } catch (...) {
    return SNAKE_FAILED;
  }
  return SNAKE_REFUSAL_NONE;
}
