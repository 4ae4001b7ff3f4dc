#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

// The checks that keep every call of the entry point inside memory it may touch and
// inside the work it can finish. The limits themselves are documented in snake.h.

// Number of values in the caller's result buffer, or 0 when its size is not valid.
uint64_t resultValueCount(int32_t rows, int32_t cols);

// True when the arguments are within the documented limits of mainSnake.
bool callWithinLimits(const int32_t* image, int32_t rows, int32_t cols, const int32_t* seeds,
                      int32_t seedCount, const int32_t* result, int32_t spacing,
                      double pressure);

// True when a start contour can be evolved: at least one point and not more than
// the documented maximum.
bool startContourWithinLimits(const cv::Mat& contour);
