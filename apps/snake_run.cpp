#include "snake_run.h"

#include <memory>

#include "front_end.h"
#include "host_support.h"

std::string solverName(int solver) { return solver == SNAKE_SOLVER_SVD ? "svd" : "banded"; }

SnakeRun runSnake(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                  double pressure, int solver) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  const std::vector<int32_t> pairs = seedPairs(seeds);
  std::vector<int32_t> result(values.size() * 3);
  // Room for the largest contour a report can hold, left uninitialised: the pages the
  // library does not write are never touched.
  const std::unique_ptr<float[]> points(new float[2 * SNAKE_MAX_REPORT_POINTS]);
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = solver;
  SnakeReport report{};
  report.structSize = sizeof report;
  report.points = points.get();
  report.pointCapacity = SNAKE_MAX_REPORT_POINTS;
  mainSnakeWithOptions(values.data(), grey.rows, grey.cols, pairs.data(),
                       static_cast<int32_t>(seeds.size()), result.data(), spacing, pressure,
                       &options, &report);
  SnakeRun run;
  run.stop = report.stop;
  run.refusal = report.refusal;
  run.steps = report.steps;
  run.contour = contourMask(result, grey.rows, grey.cols);
  if (report.pointCount <= report.pointCapacity)
    for (int i = 0; i < report.pointCount; ++i)
      run.points.emplace_back(points[2 * i], points[2 * i + 1]);
  return run;
}

std::string stopName(int stop) {
  switch (stop) {
    case SNAKE_STOP_SETTLED: return "settled";
    case SNAKE_STOP_STEP_LIMIT: return "step limit";
    case SNAKE_STOP_EXCEEDED: return "exceeded";
    case SNAKE_STOP_COLLAPSED: return "collapsed";
    case SNAKE_STOP_CANCELLED: return "cancelled";
    case SNAKE_STOP_REFUSED: return "refused";
  }
  return "failed";
}

std::string stopDiagnostic(int stop) {
  if (stop == SNAKE_STOP_EXCEEDED) return "exceeded 5*initialSnakePoints";
  if (stop == SNAKE_STOP_COLLAPSED) return "the contour collapsed to itself";
  return "";
}

std::string stopWarning(int stop) {
  if (stop == SNAKE_STOP_COLLAPSED)
    return "the contour collapsed: try a pressure nearer 0 or positive, a smaller spacing, "
           "or seeds closer to the object";
  if (stop == SNAKE_STOP_EXCEEDED)
    return "the contour grew past its limit of 5 times its start points: try a pressure "
           "nearer 0 or negative";
  return "";
}

std::string refusalMessage(int refusal, int spacing, int solver) {
  const std::string limit = std::to_string(solver == SNAKE_SOLVER_SVD
                                               ? SNAKE_MAX_CONTOUR_POINTS
                                               : SNAKE_MAX_BANDED_CONTOUR_POINTS);
  const std::string at = " at spacing " + std::to_string(spacing);
  switch (refusal) {
    case SNAKE_REFUSAL_SEED_COUNT:
      return "give at least " + std::to_string(kFewestSeeds) + " seeds around the object";
    case SNAKE_REFUSAL_EQUAL_FIRST_SEEDS: return "the first two seeds must differ";
    case SNAKE_REFUSAL_SPACING: return "spacing must be at least 1";
    case SNAKE_REFUSAL_PRESSURE: return "pressure must be finite and at most 3.402823e+38 in size";
    case SNAKE_REFUSAL_SEED_PERIMETER:
      return "the seed polygon is longer than the library's limit of 1048576 pixels";
    case SNAKE_REFUSAL_CONTOUR_TOO_SHORT:
      return "the seed polygon is too short to keep a contour point" + at;
    case SNAKE_REFUSAL_CONTOUR_POINTS:
      return "the seed polygon makes a start contour of more than the " + solverName(solver) +
             " solver's limit of " + limit + " points" + at + "; use a larger spacing";
    case SNAKE_REFUSAL_IMAGE_SIZE: return "the image is larger than the library's limit";
  }
  return "the library refused the call (refusal code " + std::to_string(refusal) + ")";
}
