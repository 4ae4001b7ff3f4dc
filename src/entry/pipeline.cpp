#include "entry/pipeline.h"

#include <utility>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "regions/regions.h"

namespace {

// The parameter maps of the evolution. Elasticity and rigidity hold the same values
// and nothing writes into either, so one field serves both.
struct ParameterMaps {
  cv::Mat internalWeight, externalWeight, pressure;
};

ParameterMaps parameterMaps(const cv::Mat& regionMask, double pressure, int orientation) {
  return {makeInternalWeightMap(regionMask), makeExternalWeightMap(regionMask),
          makePressureMap(regionMask, pressure, orientation)};
}

}  // namespace

SeedContour seedContour(const std::vector<cv::Point>& seeds, int spacing, int rows, int cols) {
  SeedContour s;
  s.orientation = seedOrientation(seeds);
  s.startContour = resampleContour(densifyContour(seeds, kSeedSpacing), spacing, rows, cols);
  return s;
}

cv::Mat conditionImage(const cv::Mat& image) {
  return gradientMagnitudeMap(diffuseImage(image, kDiffusionTimeStep));
}

PipelineResult runPipeline(const cv::Mat& image, const SeedContour& seeds, int spacing,
                           double pressure, const PipelineSettings& settings,
                           const cv::Mat& regionMask) {
  // The corner detector needs the most memory of a call, so it runs before the edge
  // map is held. The mask is needed only to make the maps; it goes before the
  // evolution starts.
  cv::Mat corners = regionMask.empty() ? buildCornerMap(image) : cv::Mat();
  const cv::Mat edgeMap = conditionImage(image);
  const ParameterMaps maps = parameterMaps(
      regionMask.empty()
          ? buildRegionMaskFromCorners(std::move(corners), edgeMap, seeds.startContour,
                                       settings.pause)
          : regionMask,
      pressure, seeds.orientation);
  PipelineResult result;
  result.finalContour = evolveContour(
      edgeMap, seeds.startContour, spacing, maps.internalWeight, maps.internalWeight,
      maps.externalWeight, maps.pressure, kViscosity, &result.evolution,
      EvolutionSettings{settings.solver, settings.writeLines, settings.onStep});
  return result;
}
