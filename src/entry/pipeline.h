#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "evolution/evolution.h"
#include "regions/region_force.h"
#include "regions/regions.h"

// The order of the stages of one call, in one place: both entry points, the prepared
// image and the tests that look inside a call compose the stages through these
// functions.

// The pipeline's fixed values.
constexpr double kDiffusionTimeStep = 0.142857;  // this decimal, not 1/7
constexpr double kSeedSpacing = 10.0;             // of the seed polygon's densification
constexpr double kViscosity = 1.8;

// The forces a contour evolves under: the specified model's balloon pressure, or the
// region force in its place (see region_mode.h).
enum class Model { Classic, Region };

// What a caller may choose; the defaults are mainSnake's.
struct PipelineSettings {
  Solver solver = Solver::Svd;
  bool pause = true;       // the region mask's closing pause
  bool writeLines = true;  // the evolution's stop lines on standard output
  StepObserver onStep;
  Model model = Model::Classic;
};

// The seeds' part of a call, which needs no image: the orientation that signs the
// pressure, and the start contour (the densified seeds resampled at `spacing`).
struct SeedContour {
  int orientation = -1;
  cv::Mat startContour;
};
SeedContour seedContour(const std::vector<cv::Point>& seeds, int spacing, int rows, int cols);

// The edge map of the imported image, taken from its smoothed copy.
cv::Mat conditionImage(const cv::Mat& image);

// Everything a call makes of the image before it looks at the seeds, the same for
// every segmentation of that image: read only once made.
struct PreparedImage {
  cv::Mat image;  // the imported 8-bit image
  cv::Mat edgeMap;
  cv::Mat forceX, forceY;
  RegionCues cues;
  cv::Mat level;  // the grey-level feature, which every segmentation's separation counts
  // The region force's features: the level, and the grain made on the first call that
  // asks (a mainSnake call, or a prepared image segmented only classically, never pays
  // for it). Safe to ask from several threads at once.
  RegionFeatures regionFeatures() const;
  size_t bytes() const;

 private:
  struct LazyGrain {
    std::mutex making;
    cv::Mat grain;
  };
  std::unique_ptr<LazyGrain> grain_ = std::make_unique<LazyGrain>();
};
PreparedImage prepareImage(const cv::Mat& image);

struct PipelineResult {
  cv::Mat finalContour;
  EvolutionStats evolution;
  double edgeStrength = 0;  // the mean edge-map magnitude under the final contour's points
  double separation = 0;    // contourSeparation of the final contour's grey levels
};

// From the prepared image and the seeds to the final contour.
PipelineResult segmentPrepared(const PreparedImage& prepared, const SeedContour& seeds,
                               int spacing, double pressure, const PipelineSettings& settings);

// Everything from the imported image to the final contour. A non-empty `regionMask`
// replaces the computed one and is read through the four parameter maps, for tests
// that compare the two.
PipelineResult runPipeline(const cv::Mat& image, const SeedContour& seeds, int spacing,
                           double pressure, const PipelineSettings& settings,
                           const cv::Mat& regionMask = cv::Mat());
