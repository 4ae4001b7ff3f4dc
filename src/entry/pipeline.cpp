#include "entry/pipeline.h"

#include <utility>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "entry/region_mode.h"
#include "regions/region_mask_steps.h"

namespace {

EvolutionSettings evolutionSettings(const PipelineSettings& settings) {
  return EvolutionSettings{settings.solver, settings.writeLines, settings.onStep};
}

// The weights the parameter maps would hold, read from the image's cues at the
// points' pixels alone: making the maps would cost four fields of the image per
// segmentation, where a contour reads a few hundred of their pixels.
WeightReader cueWeightReader(const RegionCues& cues, const cv::Mat& startContour,
                             double pressure, int orientation) {
  const int limit = componentSizeLimit(startContour);
  const ParameterValues values = parameterValues(pressure, orientation);
  const cv::Size size = cues.regions.size();
  return [&cues, limit, values, size](const cv::Mat& xs, const cv::Mat& ys, PointWeights& w) {
    const float* x = xs.ptr<float>();
    const float* y = ys.ptr<float>();
    for (int i = 0; i < xs.rows; ++i) {
      const cv::Point p = pixelUnder(x[i], y[i], size);
      const bool set = regionMaskSetAt(cues, limit, p.y, p.x);
      w.alpha[i] = w.beta[i] = values.internalWeight.at(set);
      w.kappa[i] = values.externalWeight.at(set);
      w.pressure[i] = values.pressure.at(set);
    }
  };
}

double edgeStrengthUnder(const cv::Mat& edgeMap, const cv::Mat& contour) {
  if (contour.rows == 0) return 0.0;
  const cv::Mat values = sampleField(edgeMap, contour.col(0).clone(), contour.col(1).clone());
  double sum = 0.0;
  for (int i = 0; i < values.rows; ++i) sum += values.at<float>(i);
  return -sum / values.rows;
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

size_t PreparedImage::bytes() const {
  size_t total = 0;
  const std::lock_guard<std::mutex> lock(grain_->making);
  for (const cv::Mat* m : std::initializer_list<const cv::Mat*>{
           &image, &edgeMap, &forceX, &forceY, &cues.regions, &cues.enclosingArea, &level,
           &grain_->grain})
    total += m->total() * m->elemSize();
  return total;
}

RegionFeatures PreparedImage::regionFeatures() const {
  const std::lock_guard<std::mutex> lock(grain_->making);
  if (grain_->grain.empty()) grain_->grain = buildGrainFeature(image);
  return {level, grain_->grain};
}

PreparedImage prepareImage(const cv::Mat& image) {
  PreparedImage prepared;
  prepared.image = image;
  // The corner detector holds three fields while it works, so it runs before the
  // edge map is held.
  const std::vector<cv::Point> corners = buildCorners(image);
  prepared.edgeMap = conditionImage(image);
  // The force field needs the edge map alone: it is swept while the region cues'
  // components are traced, which takes one thread.
  prepared.cues = buildRegionCues(
      corners, prepared.edgeMap, forceFieldSweep(prepared.edgeMap, prepared.forceX, prepared.forceY));
  prepared.level = buildLevelFeature(image);
  return prepared;
}

PipelineResult segmentPrepared(const PreparedImage& prepared, const SeedContour& seeds,
                               int spacing, double pressure, const PipelineSettings& settings) {
  if (settings.pause) holdClosingPause();
  WeightReader weights =
      cueWeightReader(prepared.cues, seeds.startContour, pressure, seeds.orientation);
  EvolutionSettings evolution = evolutionSettings(settings);
  if (settings.model == Model::Region) applyRegionForce(prepared, seeds, weights, evolution);
  PipelineResult result;
  result.finalContour = evolveContour(prepared.forceX, prepared.forceY, seeds.startContour,
                                      spacing, weights, kViscosity, &result.evolution, evolution);
  result.edgeStrength = edgeStrengthUnder(prepared.edgeMap, result.finalContour);
  result.separation = contourSeparation(prepared.level, result.finalContour);
  return result;
}

PipelineResult runPipeline(const cv::Mat& image, const SeedContour& seeds, int spacing,
                           double pressure, const PipelineSettings& settings,
                           const cv::Mat& regionMask) {
  if (regionMask.empty()) {
    return segmentPrepared(prepareImage(image), seeds, spacing, pressure, settings);
  }
  const cv::Mat edgeMap = conditionImage(image);
  // Elasticity and rigidity hold the same values and nothing writes into either, so
  // one field serves both.
  const cv::Mat internalWeight = makeInternalWeightMap(regionMask);
  PipelineResult result;
  result.finalContour = evolveContour(
      edgeMap, seeds.startContour, spacing, internalWeight, internalWeight,
      makeExternalWeightMap(regionMask), makePressureMap(regionMask, pressure, seeds.orientation),
      kViscosity, &result.evolution, evolutionSettings(settings));
  result.edgeStrength = edgeStrengthUnder(edgeMap, result.finalContour);
  return result;
}
