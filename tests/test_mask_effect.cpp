// The region mask reaches the evolution: on a scene whose mask keeps a component,
// mainSnake's result is the pipeline with that mask, and differs from the pipeline
// with an empty one.
#include <gtest/gtest.h>

#include "dice_score.h"
#include "entry/pipeline.h"
#include "entry/render.h"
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

cv::Mat contourOf(const cv::Mat& image, const PipelineResult& run) {
  std::vector<int32_t> result(image.total() * 3, 0);
  drawContour(image, run.finalContour, result.data());
  return contourMask(result, image.rows, image.cols);
}

TEST(MaskEffect, PerPixelParametersChangeTheResult) {
  const Scene scene = texturedDisk();
  const SeedContour seeds = seedContour(scene.seeds, kSpacing, scene.image.rows, scene.image.cols);
  const PipelineSettings quietAndQuick{Solver::Svd, false, false, {}};
  const cv::Mat regionMask =
      buildRegionMask(scene.image, conditionImage(scene.image), seeds.startContour, false);
  ASSERT_GT(cv::countNonZero(regionMask), 1000);

  cv::Mat fromMainSnake;
  captureStandardOutput(
      [&] { fromMainSnake = segmentImage(scene.image, scene.seeds, kSpacing, kPressure); });
  const cv::Mat withMask =
      contourOf(scene.image, runPipeline(scene.image, seeds, kSpacing, kPressure, quietAndQuick));
  const cv::Mat withoutMask = contourOf(
      scene.image, runPipeline(scene.image, seeds, kSpacing, kPressure, quietAndQuick,
                               cv::Mat::zeros(scene.image.size(), CV_32FC1)));
  EXPECT_EQ(cv::norm(fromMainSnake, withMask, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(withMask, withoutMask, cv::NORM_L1), 0);
  EXPECT_GE(diceScore(filledRegion(withMask), scene.object), 0.9);
}

}  // namespace
