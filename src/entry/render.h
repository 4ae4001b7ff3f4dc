#pragma once

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

// Marks the closed polygon through the contour's points in the caller's result
// buffer: 255 at the third value of every contour pixel, nothing else written.
// Only the width and height of `image` are used.
void drawContour(const cv::Mat& image, const cv::Mat& contour, int32_t* result);

// The pixels drawContour marks for a contour (N x 2 floats), in its order, each handed
// to mark(x, y); pixels outside width x height are skipped without being walked, so
// the cost follows the image and the number of points, not the coordinates.
void forEachContourPixel(const cv::Mat& contour, int width, int height,
                         const std::function<void(int x, int y)>& mark);

// Sets `value` at every pixel of a row-major 8-bit mask that its outside cannot reach
// through 4-connected zero pixels: a closed line of nonzero pixels and all it encloses.
void fillEnclosedRegion(cv::Mat& mask, uint8_t value);
