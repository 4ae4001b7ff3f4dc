#include <algorithm>
#include <cstdio>
#include <vector>

#include "entry/import.h"
#include "entry/limits.h"
#include "entry/pipeline.h"
#include "entry/render.h"
#include "snake.h"

namespace {

void writeLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void zeroResult(int32_t* result, int32_t rows, int32_t cols) {
  if (result != nullptr) std::fill_n(result, resultValueCount(rows, cols), 0);
}

int32_t stopCode(StopReason reason) {
  switch (reason) {
    case StopReason::Settled: return SNAKE_STOP_SETTLED;
    case StopReason::StepLimit: return SNAKE_STOP_STEP_LIMIT;
    case StopReason::Exceeded: return SNAKE_STOP_EXCEEDED;
    case StopReason::Collapsed: return SNAKE_STOP_COLLAPSED;
    case StopReason::Cancelled: return SNAKE_STOP_CANCELLED;
  }
  return SNAKE_STOP_FAILED;
}

// What a call tells its caller besides the result buffer.
struct Outcome {
  int32_t stop = SNAKE_STOP_REFUSED;
  int32_t refusal = SNAKE_REFUSAL_NONE;
  int32_t steps = 0;
  int32_t startPoints = 0;
  cv::Mat contour;  // the final contour, N x 2 floats
};

Outcome refused(int refusal) {
  Outcome outcome;
  outcome.refusal = refusal;
  return outcome;
}

void writeReport(const Outcome& outcome, SnakeReport& report) {
  report.stop = outcome.stop;
  report.refusal = outcome.refusal;
  report.steps = outcome.steps;
  report.startPointCount = outcome.startPoints;
  report.pointCount = outcome.contour.rows;
  if (report.points == nullptr || report.pointCount > report.pointCapacity) return;
  const cv::Mat points = outcome.contour.isContinuous() ? outcome.contour : outcome.contour.clone();
  std::copy_n(points.ptr<float>(), 2 * static_cast<size_t>(points.rows), report.points);
}

// The caller's options as pipeline settings; false when they cannot be read.
bool readOptions(const SnakeOptions* options, PipelineSettings& settings, bool& quiet) {
  quiet = false;
  if (options == nullptr) return true;
  if (options->structSize < sizeof(SnakeOptions)) return false;
  if (options->solver != SNAKE_SOLVER_SVD && options->solver != SNAKE_SOLVER_BANDED) return false;
  settings.solver = options->solver == SNAKE_SOLVER_BANDED ? Solver::Banded : Solver::Svd;
  settings.pause = options->pause != 0;
  quiet = options->quiet != 0;
  settings.writeLines = !quiet;
  if (options->onStep != nullptr) {
    const SnakeStepCallback onStep = options->onStep;
    void* const userData = options->userData;
    settings.onStep = [onStep, userData](int step, const cv::Mat& contour) {
      return onStep(userData, step, contour.ptr<float>(), contour.rows) != 0;
    };
  }
  return true;
}

Outcome segment(const int32_t* values, int32_t rows, int32_t cols, const int32_t* seeds,
                int32_t seedCount, int32_t* result, int32_t spacing, double pressure,
                const PipelineSettings& settings) {
  // Every limit is decided from the arguments alone, before any image work.
  if (const int refusal = argumentRefusal(values, rows, cols, seeds, seedCount, result, spacing,
                                          pressure)) {
    return refused(refusal);
  }
  const SeedContour start = seedContour(importSeeds(seeds, seedCount), spacing, rows, cols);
  if (const int refusal = startContourRefusal(start.startContour, settings.solver)) {
    return refused(refusal);
  }

  const cv::Mat image = importImage(values, rows, cols);
  zeroResult(result, rows, cols);
  PipelineResult run = runPipeline(image, start, spacing, pressure, settings);
  drawContour(image, run.finalContour, result);

  Outcome outcome;
  outcome.stop = stopCode(run.evolution.stop);
  outcome.steps = run.evolution.steps;
  outcome.startPoints = start.startContour.rows;
  outcome.contour = std::move(run.finalContour);
  return outcome;
}

}  // namespace

extern "C" SNAKE_API void mainSnakeWithOptions(const int32_t* image, int32_t rows, int32_t cols,
                                               const int32_t* seeds, int32_t seedCount,
                                               int32_t* result, int32_t spacing, double pressure,
                                               const SnakeOptions* options, SnakeReport* report) {
  // Nothing may escape into a C host: a failure of any stage leaves the result zeroed.
  try {
    PipelineSettings settings;
    bool quiet = false;
    const bool readable = readOptions(options, settings, quiet);
    if (readable && !quiet) writeLine("a1\n");
    // A report too small for this version's fields is not written at all.
    const bool reportable = report == nullptr || report->structSize >= sizeof(SnakeReport);
    Outcome outcome;
    if (!readable) {
      outcome = refused(SNAKE_REFUSAL_OPTIONS);
    } else if (reportable) {
      outcome = segment(image, rows, cols, seeds, seedCount, result, spacing, pressure, settings);
    }
    if (outcome.stop == SNAKE_STOP_REFUSED) zeroResult(result, rows, cols);
    if (report != nullptr && reportable) writeReport(outcome, *report);
  } catch (...) {
    zeroResult(result, rows, cols);
    if (report != nullptr && report->structSize >= sizeof(SnakeReport)) {
      Outcome failed;
      failed.stop = SNAKE_STOP_FAILED;
      writeReport(failed, *report);
    }
  }
}

extern "C" SNAKE_API void mainSnake(const int32_t* image, int32_t rows, int32_t cols,
                                    const int32_t* seeds, int32_t seedCount, int32_t* result,
                                    int32_t spacing, double pressure) {
  mainSnakeWithOptions(image, rows, cols, seeds, seedCount, result, spacing, pressure, nullptr,
                       nullptr);
}
