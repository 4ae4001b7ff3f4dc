#include <array>
#include <cstdio>
#include <algorithm>

#include "contour/contour.h"
#include "evolution/evolution.h"
#include "snake.h"

namespace {

const int kMaxSteps = 200;
const int kFinePhasePoints = 80;   // resample at every pixel while at most this many
const int kCollapsedPoints = 10;   // this many points or fewer: collapsed
const int kHistoryLength = 20;

void writeLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

bool grewTooLarge(int points, bool spacingPhase, int initialPoints) {
  return spacingPhase ? points > initialPoints * 5.0 : points > 2 * initialPoints * 5.0;
}

// True when the newest count equals the mean of the nineteen before it.
bool sizeSettled(std::array<int, kHistoryLength>& history, int points) {
  std::copy_backward(history.begin(), history.end() - 1, history.end());
  history[0] = points;
  long long drift = 0;
  for (int j = 1; j < kHistoryLength; ++j) drift += points - history[j];
  return drift == 0;
}

}  // namespace

cv::Mat evolveContour(const cv::Mat& edgeMap, const cv::Mat& contour, int spacing,
                      const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                      const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                      double viscosity, EvolutionStats* stats) {
  EvolutionStats unused;
  EvolutionStats& record = stats != nullptr ? *stats : unused;
  cv::Mat forceX, forceY;
  buildForceField(edgeMap, forceX, forceY);
  InverseCache cache;

  const int initialPoints = contour.rows;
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
    const cv::Mat resampled =
        resampleContour(current, resampleStep, edgeMap.rows, edgeMap.cols);
    const int points = resampled.rows;
    const bool grew = grewTooLarge(points, spacingPhase, initialPoints);

    // The banded matrix needs five points; such a contour has collapsed anyway, and
    // the last step's contour is the one returned.
    if (points < kSmallestBandedContour) {
      writeLine("the contour collapsed to itself\n");
      return current;
    }
    // A contour this large ends the loop after its step in any case; the step
    // would only cost memory and time that grow with its square and cube.
    if (grew && points > SNAKE_MAX_CONTOUR_POINTS) {
      writeLine("exceeded 5*initialSnakePoints\n");
      return current;
    }

    current = snakeStep(resampled, forceX, forceY, elasticityMap, rigidityMap,
                        externalWeightMap, pressureMap, viscosity, &cache);
    record.steps = step;
    record.pointCounts.push_back(points);
    record.inverseHits = cache.hits;
    record.inverseMisses = cache.misses;

    if (grew) {
      writeLine("exceeded 5*initialSnakePoints\n");
      break;
    }
    if (points <= kCollapsedPoints) {
      writeLine("the contour collapsed to itself\n");
      break;
    }
    if (sizeSettled(history, points) || step == kMaxSteps) break;
    previousPoints = points;
  }
  return current;
}
