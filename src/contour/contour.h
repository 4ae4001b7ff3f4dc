#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// Contours are N x 2 CV_32FC1 matrices: row i is point i, column 0 = x, column 1 = y,
// and row N - 1 joins row 0.

// +1 or -1: the rotational direction in which the seeds were placed, read off the
// order of their convex hull.
int seedOrientation(std::vector<cv::Point> seeds);

// The seed polygon with evenly spaced points inserted on every side longer than
// 1.5 * spacing; every seed is kept, in order.
cv::Mat densifyContour(std::vector<cv::Point> seeds, double spacing);

// Points at equal steps of arc length along the closed contour, starting at its
// first point, each clipped to [0, width - 1] x [0, height - 1]. May have no rows
// when the contour is shorter than half a step.
cv::Mat resampleContour(const cv::Mat& contour, int step, int height, int width);

// The same, or nothing when the result would have more than `pointLimit` points: a
// contour far too long is recognised before its samples take any memory.
std::optional<cv::Mat> resampleContour(const cv::Mat& contour, int step, int height, int width,
                                       int64_t pointLimit);

// Bilinear reading of `field` at the points (xs[i], ys[i]); N x 1 CV_32FC1.
cv::Mat sampleField(const cv::Mat& field, const cv::Mat& xs, const cv::Mat& ys);

// sampleField of two fields of the same size at the same points, in one pass.
void sampleFields(const cv::Mat& first, const cv::Mat& second, const cv::Mat& xs,
                  const cv::Mat& ys, cv::Mat& firstValues, cv::Mat& secondValues);

// A coordinate moved into [0, size - 1]. A value that is not a number goes to 0,
// so that no later pixel lookup ever truncates a NaN.
// Inline: the snake step clamps every point several times per sub-iteration.
inline float clampCoordinate(float value, int size) {
  if (!(value >= 0.0f)) return 0.0f;  // also catches NaN
  const auto last = static_cast<float>(size - 1);
  return value > last ? last : value;
}

// The contour without the loops it made by crossing itself: at each crossing of two
// sides it is cut into two loops, and the one that runs the way the whole contour runs
// is kept (of two such, the larger). At most `maxCuts` cuts; the same matrix when
// there was none.
cv::Mat withoutLoops(const cv::Mat& contour, int maxCuts);
