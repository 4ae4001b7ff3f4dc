#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

// Marks the closed polygon through the contour's points in the caller's result
// buffer: 255 at the third value of every contour pixel, nothing else written.
// Only the width and height of `image` are used.
void drawContour(const cv::Mat& image, const cv::Mat& contour, int32_t* result);
