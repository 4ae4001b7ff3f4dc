#pragma once

// One segmentation as a host makes it: quiet, no pause, everything read from the
// report, and the words of the library's codes (snakeStopName and its kin).

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "snake.h"

struct SnakeRun {
  int stop = SNAKE_STOP_FAILED;  // SNAKE_STOP_*
  int refusal = SNAKE_REFUSAL_NONE;
  int steps = 0;
  double edgeStrength = 0;          // the report's mean edge magnitude under the points
  int warnings = 0;                 // the report's SNAKE_WARNING_* bits
  cv::Mat contour;                  // 8-bit mask, 255 on the contour
  std::vector<cv::Point2f> points;  // the final contour in order
};

// Segments an 8-bit grey image with the given solver (SNAKE_SOLVER_*) and mode
// (SNAKE_MODE_*), one whole call; onStep, when set, is called after every step with
// userData.
SnakeRun runSnake(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                  double pressure, int solver, int mode, SnakeStepCallback onStep = nullptr,
                  void* userData = nullptr);

// What a run that gave a contour warns of: the stop's advice and each warning's, one
// line each; none for a run whose contour is an outline.
std::vector<std::string> runWarnings(const SnakeRun& run);

// A prepared image, released with its owner.
using PreparedImage = std::unique_ptr<SnakeImage, void (*)(SnakeImage*)>;

// The image prepared once for many segmentations; throws std::runtime_error when the
// library cannot prepare it.
PreparedImage prepareImage(const cv::Mat& grey);

// The same segmentation on a prepared image of rows x cols: the same result, without
// the image work.
SnakeRun runSnakeOn(const SnakeImage* image, int rows, int cols,
                    const std::vector<cv::Point>& seeds, int spacing, double pressure,
                    int solver, int mode);

// "banded" or "svd" for SNAKE_SOLVER_BANDED or SNAKE_SOLVER_SVD.
std::string solverName(int solver);

// "region" or "classic" for SNAKE_MODE_REGION or SNAKE_MODE_CLASSIC.
std::string modeName(int mode);

// The library's line naming the limit that refuses these arguments ("" when none does).
std::string refusalMessage(const cv::Size& imageSize, const std::vector<cv::Point>& seeds,
                           int spacing, double pressure, int solver);
