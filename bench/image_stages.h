#pragma once

// The image work of a call as one table of stages, each in its first formulation
// (tests/reference: "before") and as the library computes it now ("after"), and the
// whole image work as calls composed it before the image was prepared against the
// prepared image: bench_conditioning times them, peak_memory measures their memory.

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

// Everything a call does before its evolution loop starts, but the region mask's
// pause, as calls made it before the image was prepared: the corner map first, then
// the conditioning, the start contour, the region mask from the corners, the four
// parameter maps and the force field that the loop builds first; the conditioning
// and the force field as the library computes them, the corners and the mask in
// their first formulation. Returns what the loop was given.
inline std::vector<cv::Mat> composedImageWork(const Scene& scene) {
  const cv::Mat& image = scene.image;
  cv::Mat corners = referenceCornerMap(image, regionElement(image.size()));
  const cv::Mat edgeMap = conditionImage(image);
  const SeedContour seeds = seedContour(scene.seeds, kSpacing, image.rows, image.cols);
  const cv::Mat mask = referenceRegionMaskFromCorners(std::move(corners), edgeMap, seeds.startContour);
  cv::Mat forceX, forceY;
  buildForceField(edgeMap, forceX, forceY);
  return {edgeMap,
          seeds.startContour,
          makeInternalWeightMap(mask),
          makeInternalWeightMap(mask),
          makeExternalWeightMap(mask),
          makePressureMap(mask, kPressure, seeds.orientation),
          forceX,
          forceY};
}

// The same work now: the image prepared once (what every segmentation of it reads)
// and the start contour.
inline std::vector<cv::Mat> preparedImageWork(const Scene& scene) {
  const PreparedImage prepared = prepareImage(scene.image);
  return {prepared.edgeMap,       prepared.forceX,
          prepared.forceY,        prepared.cues.regions,
          prepared.cues.enclosingArea,
          seedContour(scene.seeds, kSpacing, scene.image.rows, scene.image.cols).startContour};
}

// One formulation of the stages.
struct Formulation {
  std::function<cv::Mat(const cv::Mat&, double)> diffuse;
  std::function<cv::Mat(const cv::Mat&)> edgeMap;
  std::function<void(const cv::Mat&, cv::Mat&, cv::Mat&)> forceField;
  std::function<cv::Mat(const cv::Mat&, const cv::Mat&)> cornerMap;
  std::function<cv::Mat(const cv::Mat&, const cv::Mat&, const cv::Mat&)> regionMask;
  std::function<std::vector<cv::Mat>(const Scene&)> imageWork;
};

inline const Formulation kBefore = {referenceDiffuseImage,        referenceGradientMagnitudeMap,
                                    referenceBuildForceField,     referenceCornerMap,
                                    referenceRegionAndCornerMask, composedImageWork};
inline const Formulation kAfter = {diffuseImage, gradientMagnitudeMap, buildForceField,
                                   cornerMap,    regionAndCornerMask,  preparedImageWork};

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
    {"corner_map",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       return {f.cornerMap(in.scene.image, regionElement(in.scene.image.size()))};
     }},
    {"region_mask",
     [](const Formulation& f, const Inputs& in) -> std::vector<cv::Mat> {
       return {f.regionMask(in.scene.image, in.edgeMap, in.startContour)};
     }},
    {"image_work",
     [](const Formulation& f, const Inputs& in) { return f.imageWork(in.scene); }},
};

inline const std::vector<int64_t> kSides = {256, 1024, 2048, 4096};

}  // namespace image_stages
