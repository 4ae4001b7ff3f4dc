#pragma once

// The image work of a call as one table of stages, each in its first formulation
// (tests/reference: "before") and as the library computes it now ("after"):
// bench_conditioning times them, peak_memory measures their memory.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "bench_scenes.h"
#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "entry/pipeline.h"
#include "evolution/evolution.h"
#include "reference_stages.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"

namespace image_stages {

const int kSpacing = 3;
const double kPressure = -0.3;

// What the stages take: the noisy disk scene of that size, its smoothed image, edge
// map and start contour.
struct Inputs {
  Scene scene;
  cv::Mat smoothed, edgeMap, startContour;
};

inline Inputs inputsFor(int side) {
  Inputs in;
  in.scene = noisyDiskScene(side);
  in.smoothed = diffuseImage(in.scene.image, kDiffusionTimeStep);
  in.edgeMap = gradientMagnitudeMap(in.smoothed);
  in.startContour = seedContour(in.scene.seeds, kSpacing, side, side).startContour;
  return in;
}

// One formulation of the stages.
struct Formulation {
  std::function<cv::Mat(const cv::Mat&, double)> diffuse;
  std::function<cv::Mat(const cv::Mat&)> edgeMap;
  std::function<void(const cv::Mat&, cv::Mat&, cv::Mat&)> forceField;
  std::function<cv::Mat(const cv::Mat&, const cv::Mat&, const cv::Mat&)> regionMask;
  // The mask in two parts, so that a call detects the corners before it makes the
  // edge map; absent from the first formulation, whose mask makes its own.
  std::function<cv::Mat(const cv::Mat&)> cornerMap;
  std::function<cv::Mat(cv::Mat&&, const cv::Mat&, const cv::Mat&)> maskFromCorners;
};

inline const Formulation kBefore = {referenceDiffuseImage, referenceGradientMagnitudeMap,
                                    referenceBuildForceField, referenceRegionAndCornerMask,
                                    nullptr, nullptr};
inline const Formulation kAfter = {diffuseImage,        gradientMagnitudeMap, buildForceField,
                                   regionAndCornerMask, buildCornerMap,       regionMaskFromCorners};

// Everything a call does before its evolution loop starts, in the call's order, but
// the region mask's pause: conditioning, start contour, region mask, parameter maps,
// and the force field that the loop builds first. Returns what the loop is given.
inline std::vector<cv::Mat> imageWork(const Formulation& f, const Scene& scene) {
  const cv::Mat& image = scene.image;
  cv::Mat corners = f.cornerMap ? f.cornerMap(image) : cv::Mat();
  const cv::Mat edgeMap = f.edgeMap(f.diffuse(image, kDiffusionTimeStep));
  const SeedContour seeds = seedContour(scene.seeds, kSpacing, image.rows, image.cols);
  const int orientation = seeds.orientation;
  const cv::Mat& start = seeds.startContour;
  const cv::Mat mask = f.cornerMap ? f.maskFromCorners(std::move(corners), edgeMap, start)
                                   : f.regionMask(image, edgeMap, start);
  cv::Mat forceX, forceY;
  f.forceField(edgeMap, forceX, forceY);
  return {edgeMap,
          start,
          makeInternalWeightMap(mask),
          makeInternalWeightMap(mask),
          makeExternalWeightMap(mask),
          makePressureMap(mask, kPressure, orientation),
          forceX,
          forceY};
}

// A stage run on its inputs; returns its results.
struct Stage {
  const char* name;
  std::function<std::vector<cv::Mat>(const Formulation&, const Inputs&)> run;
};

inline const std::vector<Stage> kStages = {
    {"diffusion",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       return {f.diffuse(in.scene.image, kDiffusionTimeStep)};
     }},
    {"edge_map",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       return {f.edgeMap(in.smoothed)};
     }},
    {"force_field",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       cv::Mat forceX, forceY;
       f.forceField(in.edgeMap, forceX, forceY);
       return {forceX, forceY};
     }},
    {"region_mask",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       return {f.regionMask(in.scene.image, in.edgeMap, in.startContour)};
     }},
    {"image_work",
     [](const Formulation& f, const Inputs& in) { return imageWork(f, in.scene); }},
};

inline const std::vector<int64_t> kSides = {256, 1024, 2048, 4096};

}  // namespace image_stages
