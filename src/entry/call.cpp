/*
 * Carries a segmenting call from the C interface through to its report. segmentingEntryPoint turns
 * the caller's options into settings and hands them to a body, which can use segmentSeeds to
 * evolve and draw the contour; the Outcome that comes back decides whether the result is zeroed
 * and what writeReport stores. Refusals travel as ordinary outcomes, while exceptions end in the
 * outer catch and become a failed stop. Options and reports carry a structSize, which must be
 * checked before their other fields are used.
 */
#include "entry/call.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "entry/contour_warnings.h"
#include "entry/import.h"
#include "entry/limits.h"
#include "entry/render.h"
#include "entry/versioned.h"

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

// A null report passes, since the call can run without one; code that goes on to write must test
// for null itself.
bool reportWritable(const SnakeReport* report) {
  return report == nullptr || report->structSize >= SNAKE_REPORT_SIZE_0_1;
}

}  // namespace

Outcome refused(int refusal) {
  Outcome outcome;
  outcome.refusal = refusal;
  return outcome;
}

void writeReport(const Outcome& outcome, SnakeReport& report) {
  SnakeReport full = readVersioned(report, kReportFieldEnds);
  full.stop = outcome.stop;
  full.refusal = outcome.refusal;
  full.steps = outcome.steps;
  full.startPointCount = outcome.startPoints;
  full.pointCount = outcome.contour.rows;
  full.edgeStrength = outcome.edgeStrength;
  full.warnings = outcome.warnings;
  full.separation = outcome.separation;
  // A buffer too small gets no points, but pointCount still tells the needed size: 120 points
  // against a capacity of 100 copies nothing and reports 120.
  if (full.points != nullptr && full.pointCount <= full.pointCapacity) {
    // One flat copy needs the rows to be adjacent in memory, hence the clone of a matrix with
    // gaps.
    const cv::Mat points =
        outcome.contour.isContinuous() ? outcome.contour : outcome.contour.clone();
    std::copy_n(points.ptr<float>(), 2 * static_cast<size_t>(points.rows), full.points);
  }
  writeVersioned(full, report, kReportFieldEnds);
}

bool readOptions(const SnakeOptions* options, PipelineSettings& settings, bool& quiet) {
  quiet = false;
  if (options == nullptr) return true;
  if (options->structSize < SNAKE_OPTIONS_SIZE_0_1) return false;
  const SnakeOptions given = readVersioned(*options, kOptionsFieldEnds);
  // Both choices are checked before settings is touched, so rejected options leave it as it came.
  if (given.solver != SNAKE_SOLVER_SVD && given.solver != SNAKE_SOLVER_BANDED) return false;
  if (given.mode != SNAKE_MODE_CLASSIC && given.mode != SNAKE_MODE_REGION) return false;
  settings.solver = given.solver == SNAKE_SOLVER_BANDED ? Solver::Banded : Solver::Svd;
  settings.model = given.mode == SNAKE_MODE_REGION ? Model::Region : Model::Classic;
  settings.pause = given.pause != 0;
  quiet = given.quiet != 0;
  settings.writeLines = !quiet;
  if (given.onStep != nullptr) {
    // Copied out because given is a local that is gone by the time the callback runs.
    const SnakeStepCallback onStep = given.onStep;
    void* const userData = given.userData;
    settings.onStep = [onStep, userData](int step, const cv::Mat& contour) {
      return onStep(userData, step, contour.ptr<float>(), contour.rows) != 0;
    };
  }
  return true;
}

Outcome segmentSeeds(const int32_t* seeds, int32_t seedCount, int32_t rows, int32_t cols,
                     int32_t spacing, double pressure, const PipelineSettings& settings,
                     const std::function<const PreparedImage&()>& prepared, int32_t* result) {
  const std::vector<cv::Point> seedPoints = importSeeds(seeds, seedCount);
  const SeedContour start = seedContour(seedPoints, spacing, rows, cols);
  if (const int refusal = startContourRefusal(start.startContour, settings.solver)) {
    return refused(refusal);
  }
  // Asked for only now, so a refused start contour does not trigger the preparation of an image.
  const PreparedImage& image = prepared();
  zeroResult(result, rows, cols);
  PipelineResult run = segmentPrepared(image, start, spacing, pressure, settings);
  if (result != nullptr) drawContour(image.image, run.finalContour, result);

  Outcome outcome;
  outcome.stop = stopCode(run.evolution.stop);
  outcome.steps = run.evolution.steps;
  outcome.startPoints = start.startContour.rows;
  outcome.edgeStrength = run.edgeStrength;
  outcome.separation = run.separation;
  outcome.warnings = contourWarnings(run.finalContour, seedPoints, rows, cols) |
                     doubtWarnings(run.finalContour, run.separation, run.edgeStrength,
                                   start.startContour);
  // Moved last, because the drawing and the warnings above still read finalContour.
  outcome.contour = std::move(run.finalContour);
  return outcome;
}

void segmentingEntryPoint(const SnakeOptions* options, SnakeReport* report, int32_t* result,
                          int32_t rows, int32_t cols,
                          const std::function<Outcome(const PipelineSettings&)>& body) {
  try {
    PipelineSettings settings;
    bool quiet = false;
    const bool readable = readOptions(options, settings, quiet);
    if (readable && !quiet) writeLine("a1\n");
    // A report too small for the first version's fields is not written at all.
    const bool reportable = reportWritable(report);
    // With a report too small, outcome keeps its default refused stop, so the body is skipped and
    // the result is zeroed below.
    Outcome outcome;
    if (!readable) {
      outcome = refused(SNAKE_REFUSAL_OPTIONS);
    } else if (reportable) {
      outcome = body(settings);
    }
    if (outcome.stop == SNAKE_STOP_REFUSED) zeroResult(result, rows, cols);
    if (report != nullptr && reportable) writeReport(outcome, *report);
  } catch (...) {
    // The body may have thrown after drawing began, so the buffer is cleared again.
    zeroResult(result, rows, cols);
    if (reportWritable(report) && report != nullptr) {
      Outcome failed;
      failed.stop = SNAKE_STOP_FAILED;
      writeReport(failed, *report);
    }
  }
}
