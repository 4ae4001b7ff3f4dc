#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The SNAKE_WARNING_* bits of a final contour on an image of rows x cols, from the
// seeds it started from.
int32_t contourWarnings(const cv::Mat& contour, const std::vector<cv::Point>& seeds, int rows,
                        int cols);

// The SNAKE_WARNING_* bits that doubt an outline: from the final contour's separation
// and edge strength (as the report gives them), and the start contour it came from.
int32_t doubtWarnings(const cv::Mat& contour, double separation, double edgeStrength,
                      const cv::Mat& startContour);
