// The region force: its statistics, the loop removal, and scenes where the classic
// balloon fails in the way each part of it is there for.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "contour/contour.h"
#include "dice_score.h"
#include "entry/pipeline.h"
#include "regions/region_force.h"
#include "test_support.h"

namespace {

// A feature of 200 where `object` is set and 50 where `background` is.
struct TwoParts {
  cv::Mat feature = cv::Mat(20, 20, CV_8UC1, cv::Scalar(50));
  cv::Mat object = cv::Mat::zeros(20, 20, CV_8UC1);
  cv::Mat background;
  TwoParts() {
    object(cv::Rect(5, 5, 10, 10)).setTo(255);
    feature.setTo(200, object);
    background = ~object;
  }
};

TEST(FeatureRatios, SpeakForThePartThatShowsAValueAndUnknownValuesForTheBackground) {
  const TwoParts parts;
  const auto even = featureRatios(parts.feature, parts.object, parts.background, 0.0);
  EXPECT_GT(even[200], 2.0f);
  EXPECT_LT(even[50], -2.0f);
  EXPECT_NEAR(even[125], 0.0f, 1e-6) << "a value neither part shows speaks for neither";
  const auto wary = featureRatios(parts.feature, parts.object, parts.background, 0.3);
  EXPECT_LT(wary[125], -1.0f) << "with an unknown share it speaks for the background";
  EXPECT_GT(wary[200], 2.0f);
}

TEST(FeatureSeparation, IsZeroForOnePartAndNearOneForDisjointOnes) {
  const TwoParts parts;
  EXPECT_NEAR(featureSeparation(parts.feature, parts.object, parts.object), 0.0, 1e-9);
  EXPECT_GT(featureSeparation(parts.feature, parts.object, parts.background), 0.99);
  EXPECT_EQ(featureSeparation(parts.feature, parts.object, cv::Mat::zeros(20, 20, CV_8UC1)), 0.0);
}

// A square whose bottom side makes a small twist: its sides (6,10)-(4,13) and
// (6,13)-(4,10) cross at (5, 11.5), leaving a loop that runs the other way round.
TEST(WithoutLoops, CutsALoopTurnedInsideOutAndKeepsTheRest) {
  const cv::Mat twisted =
      contourOf({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {4, 13}, {6, 13}, {4, 10}, {0, 10}});
  const std::vector<PointF> kept = pointsOf(withoutLoops(twisted, 5));
  const std::vector<PointF> expected = {{0, 0}, {10, 0}, {10, 10}, {6, 10},
                                        {5, 11.5f}, {4, 10}, {0, 10}};
  EXPECT_EQ(kept, expected);
  const cv::Mat square = contourOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(withoutLoops(square, 5).data, square.data) << "no crossing: the same matrix";
  EXPECT_EQ(withoutLoops(twisted, 0).data, twisted.data) << "no cut allowed";
}

// One synthetic scene: the image, the object's pixels and the seeds around it.
struct Scene {
  const char* name;
  cv::Mat image;
  cv::Mat truth;
  std::vector<cv::Point> seeds;
};

std::vector<cv::Point> ringOfSeeds(cv::Point2d centre, double radius, int count) {
  std::vector<cv::Point> seeds;
  for (int k = 0; k < count; ++k) {
    const double angle = 2.0 * CV_PI * k / count;
    seeds.emplace_back(static_cast<int>(std::lround(centre.x + radius * std::cos(angle))),
                       static_cast<int>(std::lround(centre.y + radius * std::sin(angle))));
  }
  return seeds;
}

// A grey level per pixel by its squared distance from the centre, plus Gaussian noise.
cv::Mat radialImage(int side, cv::Point centre, double noise,
                    const std::function<double(int squared)>& grey) {
  cv::RNG random(11);
  cv::Mat image(side, side, CV_8UC1);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int squared = (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y);
      image.at<uchar>(y, x) = cv::saturate_cast<uchar>(grey(squared) + random.gaussian(noise));
    }
  return image;
}

cv::Mat diskMask(int side, cv::Point centre, int radius) {
  cv::Mat mask = cv::Mat::zeros(side, side, CV_8UC1);
  cv::circle(mask, centre, radius, cv::Scalar(255), cv::FILLED);
  return mask;
}

// A dark disk on blocks of random bright grey, 3 px wide: edges everywhere around it.
Scene texturedBackground() {
  const int side = 120;
  const cv::Point centre(60, 60);
  cv::RNG random(5);
  cv::Mat blocks(side / 3, side / 3, CV_8UC1);
  random.fill(blocks, cv::RNG::UNIFORM, 90, 256);
  cv::Mat image;
  cv::resize(blocks, image, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
  const cv::Mat truth = diskMask(side, centre, 25);
  cv::Mat disk = radialImage(side, centre, 5.0, [](int) { return 60.0; });
  disk.copyTo(image, truth);
  return {"textured background", image, truth, ringOfSeeds(centre, 40, 12)};
}

// A bright disk of radius 8 in a square of seeds 8 px beyond it.
Scene smallDisk() {
  const cv::Point centre(30, 30);
  return {"small disk",
          radialImage(60, centre, 8.0, [](int squared) { return squared <= 64 ? 200.0 : 50.0; }),
          diskMask(60, centre, 8), {{14, 14}, {46, 14}, {46, 46}, {14, 46}}};
}

// A bright cell in a dark halo on a mid-grey background, the seeds outside the halo.
Scene haloedCell() {
  const cv::Point centre(50, 50);
  return {"haloed cell", radialImage(100, centre, 6.0, [](int squared) {
            return squared <= 18 * 18 ? 210.0 : squared <= 26 * 26 ? 40.0 : 120.0;
          }),
          diskMask(100, centre, 18), ringOfSeeds(centre, 34, 12)};
}

struct Segmented {
  double dice;
  StopReason stop;
};

Segmented segment(const Scene& scene, Model model, int spacing) {
  PipelineSettings settings;
  settings.solver = Solver::Banded;
  settings.pause = false;
  settings.writeLines = false;
  settings.model = model;
  const SeedContour seeds = seedContour(scene.seeds, spacing, scene.image.rows, scene.image.cols);
  const PipelineResult run =
      segmentPrepared(prepareImage(scene.image), seeds, spacing, -0.3, settings);
  cv::Mat region = contourInside(run.finalContour, cv::Rect(0, 0, scene.image.cols, scene.image.rows));
  return {diceScore(region, scene.truth), run.evolution.stop};
}

// Where the classic balloon (pressure -0.3) fails, the region force outlines the
// object: through the texture that holds the balloon at the seeds, around a small disk
// that the balloon collapses through, and past a halo on whose outer edge the balloon
// stops; at a coarser spacing too, whose tension would otherwise collapse the disk.
TEST(RegionForce, OutlinesWhereTheClassicBalloonFails) {
  struct Case {
    Scene scene;
    double classicAtMost;
  };
  const Case cases[] = {{texturedBackground(), 0.8}, {smallDisk(), 0.1}, {haloedCell(), 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene.name);
    EXPECT_LE(segment(c.scene, Model::Classic, 2).dice, c.classicAtMost);
    for (const int spacing : {2, 3}) {
      SCOPED_TRACE(spacing);
      const Segmented region = segment(c.scene, Model::Region, spacing);
      EXPECT_GE(region.dice, 0.88);
      EXPECT_EQ(region.stop, StopReason::Settled);
    }
  }
}

}  // namespace
