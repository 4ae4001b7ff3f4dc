#pragma once

// One call of mainSnakeWithOptions as a host makes it: quiet, no pause, everything
// read from the report, and the report's words as every front end says them
// (python/snake/_report.py says the same in Python).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "snake.h"

struct SnakeRun {
  int stop = SNAKE_STOP_FAILED;  // SNAKE_STOP_*
  int refusal = SNAKE_REFUSAL_NONE;
  int steps = 0;
  cv::Mat contour;                  // 8-bit mask, 255 on the contour
  std::vector<cv::Point2f> points;  // the final contour in order
};

// Segments an 8-bit grey image with the given solver (SNAKE_SOLVER_*).
SnakeRun runSnake(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                  double pressure, int solver);

// "banded" or "svd" for SNAKE_SOLVER_BANDED or SNAKE_SOLVER_SVD.
std::string solverName(int solver);

// "settled", "step limit", "exceeded", "collapsed" or "cancelled".
std::string stopName(int stop);

// The line mainSnake writes for a stop, without its line end; empty for the others.
std::string stopDiagnostic(int stop);

// For a collapsed or exceeded evolution, what happened and what to try, as every
// front end warns of it; empty for the other stops.
std::string stopWarning(int stop);

// One line naming the limit that refused a call.
std::string refusalMessage(int refusal, int spacing, int solver);
