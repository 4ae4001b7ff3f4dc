#include <algorithm>
#include <cstdio>
#include <vector>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "entry/import.h"
#include "entry/limits.h"
#include "entry/render.h"
#include "evolution/evolution.h"
#include "regions/regions.h"
#include "snake.h"

namespace {

const double kDiffusionTimeStep = 0.142857;  // this decimal, not 1/7
const double kSeedSpacing = 10.0;
const double kViscosity = 1.8;

void writeLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void zeroResult(int32_t* result, int32_t rows, int32_t cols) {
  if (result != nullptr) std::fill_n(result, resultValueCount(rows, cols), 0);
}

void segment(const int32_t* values, int32_t rows, int32_t cols, const int32_t* seeds,
             int32_t seedCount, int32_t* result, int32_t spacing, double pressure) {
  if (!callWithinLimits(values, rows, cols, seeds, seedCount, result, spacing, pressure)) {
    zeroResult(result, rows, cols);
    return;
  }
  const cv::Mat image = importImage(values, rows, cols);
  zeroResult(result, rows, cols);
  const cv::Mat smoothed = diffuseImage(image, kDiffusionTimeStep);
  const cv::Mat edgeMap = gradientMagnitudeMap(smoothed);
  const std::vector<cv::Point> seedList = importSeeds(seeds, seedCount);
  const int orientation = seedOrientation(seedList);
  const cv::Mat initialContour = densifyContour(seedList, kSeedSpacing);
  const cv::Mat startContour = resampleContour(initialContour, spacing, rows, cols);
  if (!startContourWithinLimits(startContour)) return;
  const cv::Mat regionMask = buildRegionMask(image, edgeMap, startContour);
  const cv::Mat elasticityMap = makeInternalWeightMap(regionMask);
  const cv::Mat rigidityMap = makeInternalWeightMap(regionMask);
  const cv::Mat externalWeightMap = makeExternalWeightMap(regionMask);
  const cv::Mat pressureMap = makePressureMap(regionMask, pressure, orientation);
  const cv::Mat finalContour =
      evolveContour(edgeMap, startContour, spacing, elasticityMap, rigidityMap,
                    externalWeightMap, pressureMap, kViscosity);
  drawContour(image, finalContour, result);
}

}  // namespace

extern "C" SNAKE_API void mainSnake(const int32_t* image, int32_t rows, int32_t cols,
                                    const int32_t* seeds, int32_t seedCount, int32_t* result,
                                    int32_t spacing, double pressure) {
  writeLine("a1\n");
  // Nothing may escape into a C host: a failure of any stage leaves the result zeroed.
  try {
    segment(image, rows, cols, seeds, seedCount, result, spacing, pressure);
  } catch (...) {
    zeroResult(result, rows, cols);
  }
}
