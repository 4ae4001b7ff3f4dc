#include "entry/render.h"

#include <cmath>
#include <cstdlib>

namespace {

struct Pixel {
  int64_t x, y;
};

// Truncation toward zero; false for a coordinate that is not a number or lies far
// beyond any image, whose segments are then not drawn.
bool toPixel(float x, float y, Pixel& pixel) {
  const float limit = 2147483648.0f;
  if (!(std::fabs(x) < limit && std::fabs(y) < limit)) return false;
  pixel = {static_cast<int64_t>(x), static_cast<int64_t>(y)};
  return true;
}

void markPixel(int64_t x, int64_t y, int width, int height, int32_t* result) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  result[(x * height + y) * 3 + 2] = 255;
}

// Walks from start towards end along the major axis (y on ties), marking every
// pixel but the end one, which starts the next segment.
void drawSegment(Pixel start, Pixel end, int width, int height, int32_t* result) {
  const int64_t dx = end.x - start.x, dy = end.y - start.y;
  const bool alongY = std::llabs(dy) >= std::llabs(dx);
  const int64_t a0 = alongY ? start.y : start.x, a1 = alongY ? end.y : end.x;
  const int64_t b0 = alongY ? start.x : start.y, b1 = alongY ? end.x : end.y;
  const int64_t runA = std::llabs(a1 - a0), runB = std::llabs(b1 - b0);
  const int64_t stepA = a1 >= a0 ? 1 : -1, stepB = b1 >= b0 ? 1 : -1;
  int64_t error = 2 * runB - runA;
  for (int64_t a = a0, b = b0; a != a1; a += stepA) {
    if (alongY) {
      markPixel(b, a, width, height, result);
    } else {
      markPixel(a, b, width, height, result);
    }
    if (error > 0) {
      b += stepB;
      error += 2 * runB - 2 * runA;
    } else {
      error += 2 * runB;
    }
  }
}

}  // namespace

void drawContour(const cv::Mat& image, const cv::Mat& contour, int32_t* result) {
  const int n = contour.rows;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    Pixel start{}, end{};
    if (!toPixel(contour.at<float>(i, 0), contour.at<float>(i, 1), start) ||
        !toPixel(contour.at<float>(j, 0), contour.at<float>(j, 1), end)) {
      continue;
    }
    drawSegment(start, end, image.cols, image.rows, result);
  }
}
