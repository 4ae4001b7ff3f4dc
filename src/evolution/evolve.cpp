#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "contour/contour.h"
#include "evolution/evolution.h"
#include "snake.h"

namespace {

const int kMaxSteps = 200;
const int kFinePhasePoints = 80;   // resample at every pixel while at most this many
const int kCollapsedPoints = 10;   // this many points or fewer: collapsed
const int kHistoryLength = 20;


// The most points a contour may have before the growth test stops the loop.
double growthLimit(bool spacingPhase, int initialPoints) {
  return spacingPhase ? initialPoints * 5.0 : 2 * initialPoints * 5.0;
}

// True when the newest count equals the mean of the nineteen before it.
bool sizeSettled(std::array<int, kHistoryLength>& history, int points) {
  std::copy_backward(history.begin(), history.end() - 1, history.end());
  history[0] = points;
  long long drift = 0;
  for (int j = 1; j < kHistoryLength; ++j) drift += points - history[j];
  return drift == 0;
}

// Ends the loop for `reason`, with its line unless the caller asked for quiet.
void stop(StopReason reason, const EvolutionSettings& settings, EvolutionStats& record) {
  record.stop = reason;
  if (!settings.writeLines) return;
  const char* line = stopLine(reason);
  if (*line == '\0') return;
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// What the systems of one evolution may keep. An SVD inverse costs the cube of the
// points to make again, so many are kept; banded factors cost microseconds, and an
// evolution reuses those of its latest sub-iterations, so a few MiB keep its reuses
// without the cache outgrowing the image's own fields.
size_t systemCacheBudget(Solver solver) {
  return solver == Solver::Banded ? size_t{4} << 20 : size_t{64} << 20;
}

}  // namespace

const char* stopLine(StopReason reason) {
  if (reason == StopReason::Exceeded) return "exceeded 5*initialSnakePoints";
  if (reason == StopReason::Collapsed) return "the contour collapsed to itself";
  return "";
}

int contourPointLimit(Solver solver) {
  return solver == Solver::Banded ? SNAKE_MAX_BANDED_CONTOUR_POINTS : SNAKE_MAX_CONTOUR_POINTS;
}

cv::Mat evolveContour(const cv::Mat& edgeMap, const cv::Mat& contour, int spacing,
                      const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                      const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                      double viscosity, EvolutionStats* stats,
                      const EvolutionSettings& settings) {
  cv::Mat forceX, forceY;
  buildForceField(edgeMap, forceX, forceY);
  return evolveContour(
      forceX, forceY, contour, spacing,
      mapWeightReader(elasticityMap, rigidityMap, externalWeightMap, pressureMap), viscosity,
      stats, settings);
}

cv::Mat evolveContour(const cv::Mat& forceX, const cv::Mat& forceY, const cv::Mat& contour,
                      int spacing, const WeightReader& weights, double viscosity,
                      EvolutionStats* stats, const EvolutionSettings& settings) {
  EvolutionStats unused;
  EvolutionStats& record = stats != nullptr ? *stats : unused;
  record = EvolutionStats{};
  const int rows = forceX.rows, cols = forceX.cols;
  SystemCache cache(systemCacheBudget(settings.solver));

  const int initialPoints = contour.rows;
  const int pointLimit = contourPointLimit(settings.solver);
  std::array<int, kHistoryLength> history{};
  history[0] = initialPoints;
  bool spacingPhase = false;
  int previousPoints = initialPoints;
  cv::Mat current = contour.clone();

  for (int step = 1;; ++step) {
    int resampleStep = 1;
    if (spacingPhase || previousPoints > kFinePhasePoints) {
      resampleStep = spacing;
      spacingPhase = true;
    }
    const double limit = growthLimit(spacingPhase, initialPoints);
    // A contour past the growth limit ends the loop after its step in any case; one
    // that is also past the solver's point limit is not stepped, nor even resampled,
    // since that would cost memory and time out of proportion to a contour the loop
    // is about to stop.
    const std::optional<cv::Mat> resampled =
        resampleContour(current, resampleStep, rows, cols,
                        static_cast<int64_t>(std::max<double>(limit, pointLimit)));
    if (!resampled) {
      stop(StopReason::Exceeded, settings, record);
      return current;
    }
    const int points = resampled->rows;
    const bool grew = points > limit;
    // The banded matrix needs five points; such a contour has collapsed anyway, and
    // the last step's contour is the one returned.
    if (points < kSmallestBandedContour) {
      stop(StopReason::Collapsed, settings, record);
      return current;
    }

    current = snakeStep(*resampled, forceX, forceY, weights, viscosity, &cache, settings.solver);
    if (settings.repair) current = settings.repair(current);
    record.steps = step;
    record.pointCounts.push_back(points);
    record.systemHits = cache.hits;
    record.systemMisses = cache.misses;

    if (settings.onStep && settings.onStep(step, current)) {
      record.stop = StopReason::Cancelled;
      break;
    }
    if (grew) {
      stop(StopReason::Exceeded, settings, record);
      break;
    }
    if (points <= kCollapsedPoints) {
      stop(StopReason::Collapsed, settings, record);
      break;
    }
    if (sizeSettled(history, points)) {
      stop(StopReason::Settled, settings, record);
      break;
    }
    if (step == kMaxSteps) {
      stop(StopReason::StepLimit, settings, record);
      break;
    }
    previousPoints = points;
  }
  return current;
}
