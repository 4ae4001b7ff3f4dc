#pragma once

// The library's drawing and filling written the plain way, as references for its
// clipped walk and its fill: the walk takes every step of every side, inside the mask
// or not, so it is only for sides of moderate length. The fuzz target and the drawing
// tests both check the library against these.

#include <cmath>
#include <cstdint>
#include <vector>

// A point's pixel, each coordinate truncated toward zero; false when a coordinate is
// not a number or lies 2^31 or more away, whose sides are not drawn.
inline bool referencePixel(float x, float y, int64_t& px, int64_t& py) {
  const float limit = 2147483648.0f;
  if (!(std::fabs(x) < limit && std::fabs(y) < limit)) return false;
  px = static_cast<int64_t>(x);
  py = static_cast<int64_t>(y);
  return true;
}

// The pixels of one side, its end excluded, each handed to mark(x, y): the walk along
// the major axis (y when |dy| >= |dx|), the other axis stepping while the error term
// 2|db| - |da|, grown by 2|db| a step, is positive (and then reduced by 2|da|).
template <typename Mark>
void referenceSide(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Mark mark) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool alongY = std::llabs(dy) >= std::llabs(dx);
  int64_t a = alongY ? y0 : x0, b = alongY ? x0 : y0;
  const int64_t a1 = alongY ? y1 : x1, b1 = alongY ? x1 : y1;
  const int64_t runA = std::llabs(a1 - a), runB = std::llabs(b1 - b);
  const int64_t stepA = a1 >= a ? 1 : -1, stepB = b1 >= b ? 1 : -1;
  int64_t error = 2 * runB - runA;
  for (; a != a1; a += stepA) {
    if (alongY) {
      mark(b, a);
    } else {
      mark(a, b);
    }
    if (error > 0) {
      b += stepB;
      error += 2 * runB - 2 * runA;
    } else {
      error += 2 * runB;
    }
  }
}

// snakeDrawPolygon with the plain walk: `value` at every pixel of the closed polygon
// that lies in the row-major mask of rows x cols.
inline void referenceDrawPolygon(const float* points, int32_t count, int32_t rows, int32_t cols,
                                 uint8_t* mask, uint8_t value) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    int64_t x0, y0, x1, y1;
    if (!referencePixel(points[2 * i], points[2 * i + 1], x0, y0) ||
        !referencePixel(points[2 * j], points[2 * j + 1], x1, y1)) {
      continue;
    }
    referenceSide(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
      if (x >= 0 && y >= 0 && x < cols && y < rows) mask[y * cols + x] = value;
    });
  }
}

// snakeFillRegion by a search from the outside: the zero pixels on the mask's edge and
// every zero pixel 4-connected to them are outside; every other pixel takes `value`.
inline void referenceFillRegion(uint8_t* mask, int32_t rows, int32_t cols, uint8_t value) {
  const int64_t pixels = int64_t{rows} * cols;
  std::vector<char> outside(pixels, 0);
  std::vector<int64_t> pending;
  const auto reach = [&](int64_t x, int64_t y) {
    const int64_t i = y * cols + x;
    if (mask[i] == 0 && !outside[i]) {
      outside[i] = 1;
      pending.push_back(i);
    }
  };
  for (int64_t x = 0; x < cols; ++x) reach(x, 0), reach(x, rows - 1);
  for (int64_t y = 0; y < rows; ++y) reach(0, y), reach(cols - 1, y);
  while (!pending.empty()) {
    const int64_t i = pending.back();
    pending.pop_back();
    const int64_t x = i % cols, y = i / cols;
    if (x > 0) reach(x - 1, y);
    if (x + 1 < cols) reach(x + 1, y);
    if (y > 0) reach(x, y - 1);
    if (y + 1 < rows) reach(x, y + 1);
  }
  for (int64_t i = 0; i < pixels; ++i)
    if (!outside[i]) mask[i] = value;
}
