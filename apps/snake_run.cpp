/*
 * Turns OpenCV images and seed points into the integer arrays the library takes, calls it with a
 * report attached, and copies the outcome into a SnakeRun that owns its data. A run goes either
 * through runSnake, which hands over the grey values on every call, or through prepareImage and
 * then runSnakeOn, which can share one prepared image between settings. Both read the report
 * through runOf but obtain their contour mask differently.
 */
#include "snake_run.h"

#include <stdexcept>

#include "host_support.h"

namespace {

// Room for the largest contour a report can hold, left uninitialised: the pages the
// library does not write are never touched.
struct ReportWithPoints {
  std::unique_ptr<float[]> points{new float[2 * SNAKE_MAX_REPORT_POINTS]};
  SnakeReport report{};
  ReportWithPoints() {
    report.structSize = sizeof report;
    // The report borrows this array, so its points can be read only while this struct lives; runOf
    // copies them out before then.
    report.points = points.get();
    report.pointCapacity = SNAKE_MAX_REPORT_POINTS;
  }
};

SnakeOptions fastOptions(int solver, int mode = SNAKE_MODE_CLASSIC) {
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = solver;
  options.mode = mode;
  return options;
}

SnakeRun runOf(const SnakeReport& report, const float* points) {
  SnakeRun run;
  run.stop = report.stop;
  run.refusal = report.refusal;
  run.steps = report.steps;
  run.edgeStrength = report.edgeStrength;
  run.warnings = report.warnings;
  // A count above the capacity means the array cannot hold the whole contour, so no points are
  // copied rather than a part of them.
  if (report.pointCount <= report.pointCapacity)
    for (int i = 0; i < report.pointCount; ++i)
      run.points.emplace_back(points[2 * i], points[2 * i + 1]);
  return run;
}

}  // namespace

std::string solverName(int solver) { return solver == SNAKE_SOLVER_SVD ? "svd" : "banded"; }

std::string modeName(int mode) { return mode == SNAKE_MODE_REGION ? "region" : "classic"; }

SnakeRun runSnake(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                  double pressure, int solver, int mode, SnakeStepCallback onStep,
                  void* userData) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  const std::vector<int32_t> pairs = seedPairs(seeds);
  // Three integers per grey value, which contourMask reduces to the 8-bit mask: 20 pixels need 60.
  std::vector<int32_t> result(values.size() * 3);
  ReportWithPoints out;
  SnakeOptions options = fastOptions(solver, mode);
  options.onStep = onStep;
  options.userData = userData;
  mainSnakeWithOptions(values.data(), grey.rows, grey.cols, pairs.data(),
                       static_cast<int32_t>(seeds.size()), result.data(), spacing, pressure,
                       &options, &out.report);
  SnakeRun run = runOf(out.report, out.points.get());
  run.contour = contourMask(result, grey.rows, grey.cols);
  return run;
}

PreparedImage prepareImage(const cv::Mat& grey) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  SnakeReport report{};
  report.structSize = sizeof report;
  PreparedImage image(snakeImageCreate(values.data(), grey.rows, grey.cols, &report),
                      snakeImageFree);
  // A null handle marks failure, and the report words it: a refusal by its own code, another stop
  // by that stop's advice.
  if (!image) throw std::runtime_error(std::string("cannot prepare the image: ") +
                                       (report.stop == SNAKE_STOP_REFUSED
                                            ? snakeRefusalName(report.refusal)
                                            : snakeStopAdvice(report.stop)));
  return image;
}

SnakeRun runSnakeOn(const SnakeImage* image, int rows, int cols,
                    const std::vector<cv::Point>& seeds, int spacing, double pressure,
                    int solver, int mode) {
  const std::vector<int32_t> pairs = seedPairs(seeds);
  ReportWithPoints out;
  const SnakeOptions options = fastOptions(solver, mode);
  // No result buffer: the contour is drawn from the report's points as the library
  // draws it, in a mask a twelfth of the buffer's size.
  snakeImageSegment(image, pairs.data(), static_cast<int32_t>(seeds.size()), nullptr, spacing,
                    pressure, &options, &out.report);
  SnakeRun run = runOf(out.report, out.points.get());
  run.contour = cv::Mat::zeros(rows, cols, CV_8UC1);
  // An empty vector has no first element to point at, so the mask then stays all zero. Otherwise
  // the points lie in memory as x, y, x, y, and the address of the first x passes them without a
  // copy.
  if (!run.points.empty())
    snakeDrawPolygon(&run.points[0].x, static_cast<int32_t>(run.points.size()), rows, cols,
                     run.contour.ptr<uint8_t>(), 255);
  return run;
}

// Only the size is needed, as no pixel is passed on. The mode is left at fastOptions' default,
// classic.
std::string refusalMessage(const cv::Size& imageSize, const std::vector<cv::Point>& seeds,
                           int spacing, double pressure, int solver) {
  const std::vector<int32_t> pairs = seedPairs(seeds);
  const SnakeOptions options = fastOptions(solver);
  SnakeCheck check{};
  check.structSize = sizeof check;
  snakeCheckArguments(imageSize.height, imageSize.width, pairs.data(),
                      static_cast<int32_t>(seeds.size()), spacing, pressure, &options, &check);
  return check.message;
}

std::vector<std::string> runWarnings(const SnakeRun& run) {
  std::vector<std::string> lines;
  if (*snakeStopAdvice(run.stop) != '\0') lines.emplace_back(snakeStopAdvice(run.stop));
  // Visits the bits from the lowest up to the highest set: warnings of 5 tests 1, 2 and 4, adds
  // the advice for 1 and 4, and ends at 8. Zero adds nothing.
  for (int bit = 1; bit > 0 && bit <= run.warnings; bit <<= 1)
    if ((run.warnings & bit) != 0 && *snakeWarningAdvice(bit) != '\0')
      lines.emplace_back(snakeWarningAdvice(bit));
  return lines;
}
