// The region mask read from an image's cues at single pixels, as a segmentation on a
// prepared image reads it, against the whole mask and the four parameter maps made
// from it: the same mask at every pixel, and the same final contour bit for bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/pipeline.h"
#include "realistic_images.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"
#include "scenes.h"
#include "test_support.h"

namespace {

struct Case {
  std::string name;
  cv::Mat image;
  std::vector<cv::Point> seeds;
};

// Images whose cues hold components of many sizes, and seed polygons of several areas,
// so that the contour's component limit erases some components and keeps others.
std::vector<Case> cases() {
  std::vector<Case> all;
  const Scene sample = sampleScene();
  all.push_back({"sample scene", sample.image, sample.seeds});
  all.push_back({"sample scene, small polygon", sample.image, {{60, 60}, {100, 60}, {100, 100}, {60, 100}}});
  all.push_back({"sample scene, polygon past the edge", sample.image, {{-40, -40}, {200, -10}, {170, 190}}});
  SceneSpec textured;
  textured.size = {120, 90};
  textured.centre = {60, 45};
  textured.halfAxes = {30, 30};
  textured.noiseSigma = 30;
  const Scene noisy = makeScene(textured);
  all.push_back({"very noisy disk", noisy.image, noisy.seeds});
  for (const RealisticImage& r : realisticImages()) all.push_back({r.name, r.image, r.seeds});
  cv::Mat checker(40, 60, CV_8UC1);
  for (int y = 0; y < checker.rows; ++y)
    for (int x = 0; x < checker.cols; ++x) checker.at<uchar>(y, x) = (x / 5 + y / 5) % 2 ? 220 : 30;
  all.push_back({"checkerboard", checker, {{2, 2}, {57, 3}, {55, 37}, {3, 36}}});
  all.push_back({"one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)), {{0, 0}, {3, 0}, {3, 3}}});
  return all;
}

TEST(RegionCues, TheMaskReadAtEveryPixelIsTheWholeMask) {
  int erasing = 0;  // contours whose limit erases a component
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PreparedImage prepared = prepareImage(c.image);
    for (const int spacing : {1, 3, 7}) {
      const cv::Mat contour = seedContour(c.seeds, spacing, c.image.rows, c.image.cols).startContour;
      const cv::Mat whole = buildRegionMask(c.image, prepared.edgeMap, contour, false);
      EXPECT_EQ(digestOf(regionMaskFromCues(prepared.cues, contour)), digestOf(whole));
      const int limit = componentSizeLimit(contour);
      int differing = 0, erased = 0;
      for (int y = 0; y < c.image.rows; ++y) {
        for (int x = 0; x < c.image.cols; ++x) {
          differing += regionMaskSetAt(prepared.cues, limit, y, x) != (whole.at<float>(y, x) != 0);
          erased += prepared.cues.regions.at<uchar>(y, x) != 0 &&
                    erasedAt(prepared.cues.enclosingArea.at<int32_t>(y, x), limit);
        }
      }
      EXPECT_EQ(differing, 0) << "spacing " << spacing;
      erasing += erased > 0;
    }
  }
  EXPECT_GE(erasing, 10);
}

TEST(RegionCues, TheEvolutionOnTheCuesIsTheEvolutionOnTheFourMaps) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (const Solver solver : {Solver::Svd, Solver::Banded}) {
      // The SVD solver takes seconds on the larger images' contours.
      if (solver == Solver::Svd && c.image.total() > 160 * 160) continue;
      const PipelineSettings settings{solver, false, false, {}};
      for (const double pressure : {-0.3, 0.2}) {
        const SeedContour seeds = seedContour(c.seeds, 3, c.image.rows, c.image.cols);
        if (seeds.startContour.rows < 1) continue;
        const cv::Mat mask =
            buildRegionMask(c.image, conditionImage(c.image), seeds.startContour, false);
        const PipelineResult onCues = runPipeline(c.image, seeds, 3, pressure, settings);
        const PipelineResult onMaps = runPipeline(c.image, seeds, 3, pressure, settings, mask);
        EXPECT_EQ(digestOf(onCues.finalContour), digestOf(onMaps.finalContour))
            << (solver == Solver::Svd ? "svd" : "banded") << ", pressure " << pressure;
        EXPECT_EQ(onCues.evolution.steps, onMaps.evolution.steps);
        EXPECT_EQ(onCues.edgeStrength, onMaps.edgeStrength);
      }
    }
  }
}

}  // namespace
