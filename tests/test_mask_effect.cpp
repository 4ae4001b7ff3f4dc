// The region mask reaches the evolution: on a scene whose mask keeps a component,
// mainSnake's result is the pipeline with that mask, and differs from the pipeline
// with an empty one.
#include <gtest/gtest.h>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "dice_score.h"
#include "entry/render.h"
#include "evolution/evolution.h"
#include "host_support.h"
#include "regions/regions.h"
#include "scenes.h"
#include "stdout_capture.h"

namespace {

// The noisy disk with a checker texture inside: its edges stand out locally and
// join into one component far larger than a sixth of the contour's area.
Scene texturedDisk() {
  Scene scene = makeScene(SceneSpec{});
  for (int y = 0; y < scene.image.rows; ++y)
    for (int x = 0; x < scene.image.cols; ++x)
      if (scene.object.at<uchar>(y, x) && (x / 6 + y / 6) % 2) scene.image.at<uchar>(y, x) = 110;
  return scene;
}

const int kSpacing = 3;
const double kPressure = -0.3;

struct Stages {
  cv::Mat image, edgeMap, startContour, regionMask;
  int orientation = 0;
};

Stages stagesBeforeTheEvolution(const Scene& scene) {
  Stages s;
  s.image = scene.image;
  s.edgeMap = gradientMagnitudeMap(diffuseImage(scene.image, 0.142857));
  s.orientation = seedOrientation(scene.seeds);
  s.startContour = resampleContour(densifyContour(scene.seeds, 10.0), kSpacing, scene.image.rows,
                                   scene.image.cols);
  s.regionMask = buildRegionMask(s.image, s.edgeMap, s.startContour);
  return s;
}

cv::Mat evolvedWith(const Stages& s, const cv::Mat& mask) {
  const cv::Mat contour = evolveContour(
      s.edgeMap, s.startContour, kSpacing, makeInternalWeightMap(mask), makeInternalWeightMap(mask),
      makeExternalWeightMap(mask), makePressureMap(mask, kPressure, s.orientation), 1.8);
  std::vector<int32_t> result(s.image.total() * 3, 0);
  drawContour(s.image, contour, result.data());
  return contourMask(result, s.image.rows, s.image.cols);
}

TEST(MaskEffect, PerPixelParametersChangeTheResult) {
  const Scene scene = texturedDisk();
  cv::Mat fromMainSnake, withMask, withoutMask;
  captureStandardOutput([&] {
    const Stages stages = stagesBeforeTheEvolution(scene);
    ASSERT_GT(cv::countNonZero(stages.regionMask), 1000);
    fromMainSnake = segmentImage(scene.image, scene.seeds, kSpacing, kPressure);
    withMask = evolvedWith(stages, stages.regionMask);
    withoutMask = evolvedWith(stages, cv::Mat::zeros(scene.image.size(), CV_32FC1));
  });
  EXPECT_EQ(cv::norm(fromMainSnake, withMask, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(withMask, withoutMask, cv::NORM_L1), 0);
  EXPECT_GE(diceScore(filledRegion(withMask), scene.object), 0.9);
}

}  // namespace
