#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The SNAKE_WARNING_* bits of a final contour on an image of rows x cols, from the
// seeds it started from.
int32_t contourWarnings(const cv::Mat& contour, const std::vector<cv::Point>& seeds, int rows,
                        int cols);
