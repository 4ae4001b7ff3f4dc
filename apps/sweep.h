#pragma once

// A grid of spacings and pressures of the classic model run at once on the banded
// solver and ranked, as
// snake-cli --sweep shows it (the Python package's snake.sweep ranks the same way):
// a contour that settled before one that took the most steps before one that
// collapsed or grew past its limit, and within each the one lying on stronger edges
// first, the grid's order breaking ties.

#include <vector>

#include <opencv2/core.hpp>

#include "snake_run.h"

struct SweepTrial {
  int spacing = 0;
  double pressure = 0;
  SnakeRun run;
  double seconds = 0;
};

// Every spacing with every pressure on the image prepared once, the segmentations in
// threads of their own (at most one per core), ranked best first. A refused setting
// is ranked last, with its stop.
std::vector<SweepTrial> sweepSettings(const cv::Mat& grey, const std::vector<cv::Point>& seeds,
                                      const std::vector<int>& spacings,
                                      const std::vector<double>& pressures);
