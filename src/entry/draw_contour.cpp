#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "entry/render.h"

namespace {

using Wide = __int128;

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

// The smallest integer at least n / d, for d > 0.
Wide ceilDivide(Wide n, Wide d) { return n / d + (n % d > 0 ? 1 : 0); }

// One segment walked from start towards end along its major axis a (y on ties), the
// other axis b stepping whenever the error term is positive; the end pixel is left to
// the next segment. After k steps the walk has stepped b ceil((2 k runB - runA) /
// (2 runA)) times (the error term stays within (2 runB - 2 runA, 2 runB]), so the walk
// can start at the first step inside the image and stop after the last.
struct SegmentWalk {
  int64_t a0, b0, runA, runB, stepA, stepB;

  int64_t bSteps(int64_t k) const {
    return static_cast<int64_t>(ceilDivide(Wide{2} * runB * k - runA, Wide{2} * runA));
  }
  int64_t error(int64_t k, int64_t steps) const {
    return static_cast<int64_t>(Wide{2} * runB * (k + 1) - runA - Wide{2} * steps * runA);
  }
};

// The steps k in [first, last] whose coordinate start + step * count(k) lies in
// [0, size - 1], count nondecreasing in k; false when there are none.
template <typename Count>
bool clipSteps(int64_t start, int64_t step, int64_t size, Count count, int64_t& first,
               int64_t& last) {
  const int64_t low = step > 0 ? -start : start - (size - 1);  // count(k) >= low
  const int64_t high = step > 0 ? size - 1 - start : start;    // count(k) <= high
  int64_t from = first, to = last + 1;  // the first k with count(k) >= low
  while (from < to) {
    const int64_t mid = from + (to - from) / 2;
    if (count(mid) >= low) to = mid; else from = mid + 1;
  }
  const int64_t begin = from;
  from = begin, to = last + 1;  // the first k with count(k) > high
  while (from < to) {
    const int64_t mid = from + (to - from) / 2;
    if (count(mid) > high) to = mid; else from = mid + 1;
  }
  first = begin;
  last = from - 1;
  return first <= last;
}

void walkSegment(Pixel start, Pixel end, int width, int height,
                 const std::function<void(int x, int y)>& mark) {
  const int64_t dx = end.x - start.x, dy = end.y - start.y;
  const bool alongY = std::llabs(dy) >= std::llabs(dx);
  const int64_t a0 = alongY ? start.y : start.x, a1 = alongY ? end.y : end.x;
  const int64_t b0 = alongY ? start.x : start.y, b1 = alongY ? end.x : end.y;
  const SegmentWalk w{a0, b0, std::llabs(a1 - a0), std::llabs(b1 - b0), a1 >= a0 ? 1 : -1,
                      b1 >= b0 ? 1 : -1};
  if (w.runA == 0) return;
  const int64_t sizeA = alongY ? height : width, sizeB = alongY ? width : height;
  int64_t first = 0, last = w.runA - 1;
  if (!clipSteps(a0, w.stepA, sizeA, [](int64_t k) { return k; }, first, last)) return;
  if (!clipSteps(b0, w.stepB, sizeB, [&w](int64_t k) { return w.bSteps(k); }, first, last)) {
    return;
  }
  int64_t steps = w.bSteps(first);
  int64_t error = w.error(first, steps);
  int64_t a = a0 + w.stepA * first, b = b0 + w.stepB * steps;
  for (int64_t k = first; k <= last; ++k, a += w.stepA) {
    if (alongY) {
      mark(static_cast<int>(b), static_cast<int>(a));
    } else {
      mark(static_cast<int>(a), static_cast<int>(b));
    }
    if (error > 0) {
      b += w.stepB;
      error += 2 * w.runB - 2 * w.runA;
    } else {
      error += 2 * w.runB;
    }
  }
}

}  // namespace

void forEachContourPixel(const cv::Mat& contour, int width, int height,
                         const std::function<void(int x, int y)>& mark) {
  const int n = contour.rows;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    Pixel start{}, end{};
    if (!toPixel(contour.at<float>(i, 0), contour.at<float>(i, 1), start) ||
        !toPixel(contour.at<float>(j, 0), contour.at<float>(j, 1), end)) {
      continue;
    }
    walkSegment(start, end, width, height, mark);
  }
}

void drawContour(const cv::Mat& image, const cv::Mat& contour, int32_t* result) {
  const int64_t height = image.rows;
  forEachContourPixel(contour, image.cols, image.rows, [&](int x, int y) {
    result[(x * height + y) * 3 + 2] = 255;
  });
}

void fillEnclosedRegion(cv::Mat& mask, uint8_t value) {
  // A mask of one or two rows or columns encloses nothing: every zero pixel lies on
  // its edge. (Its framed copy could also outgrow OpenCV's int sizes.)
  if (std::min(mask.rows, mask.cols) <= 2) {
    mask.setTo(value, mask != 0);
    return;
  }
  // The outside, flooded from a frame of zeros around the mask, is what stays 0 of a
  // framed copy holding 1 on the mask's nonzero pixels.
  cv::Mat framed;
  cv::copyMakeBorder(mask != 0, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::floodFill(framed, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
  mask.setTo(value, framed(cv::Rect(1, 1, mask.cols, mask.rows)) != 128);
}
