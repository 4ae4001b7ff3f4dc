#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The caller's column-major values as a row-major 8-bit image: pixel (x, y) is the
// low byte of values[x * rows + y].
cv::Mat importImage(const int32_t* values, int32_t rows, int32_t cols);

// The caller's (x, y) pairs as points, in the given order.
std::vector<cv::Point> importSeeds(const int32_t* seeds, int32_t seedCount);
