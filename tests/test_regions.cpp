#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "conditioning/conditioning.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"
#include "stdout_capture.h"
#include "test_support.h"

namespace {

using Rects = std::vector<cv::Rect>;

// An 8-bit image holding 255 on the union of `rects`.
cv::Mat binaryImage(cv::Size size, const Rects& rects) {
  cv::Mat image = cv::Mat::zeros(size, CV_8UC1);
  for (const cv::Rect& r : rects) image(r).setTo(255);
  return image;
}

Rects shifted(Rects rects, cv::Point by) {
  for (cv::Rect& r : rects) r += by;
  return rects;
}

// Shapes with their top-left corner at the origin.
const Rects kPlus = {{1, 0, 1, 3}, {0, 1, 3, 1}};
const Rects kDisc = {{2, 0, 1, 5}, {0, 1, 5, 3}};
const Rects kSquareWithCornerPixel = {{0, 0, 3, 3}, {3, 0, 1, 1}};
const Rects kDiamond = {{1, 0, 1, 1}, {0, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}};
// A 17 x 17 ring one pixel wide with a solid 11 x 11 block in its hole.
const Rects kRing = {{0, 0, 17, 1}, {0, 16, 17, 1}, {0, 0, 1, 17}, {16, 0, 1, 17}};
const Rects kBlockInRing = {{3, 3, 11, 11}};

// A rectangular contour whose area is 6 * limit, so that it sets exactly that limit.
cv::Mat contourForLimit(int limit) {
  const auto w = static_cast<float>(limit);
  return contourOf({{0, 0}, {w, 0}, {w, 6}, {0, 6}});
}

// An edge map that is strongly negative on the union of `rects` and 0 elsewhere, so
// that exactly those pixels pass the adaptive threshold.
cv::Mat edgeMapOn(cv::Size size, const Rects& rects) {
  cv::Mat edgeMap;
  binaryImage(size, rects).convertTo(edgeMap, CV_32F, -200.0 / 255.0);
  return edgeMap;
}

cv::Mat zeroImage(cv::Size size) { return cv::Mat::zeros(size, CV_8UC1); }

cv::Mat maskAsBytes(const cv::Mat& mask) {
  cv::Mat bytes;
  mask.convertTo(bytes, CV_8U);
  return bytes;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Every value 0 or 255, of the right type and size.
void expectBinaryMask(const cv::Mat& mask, cv::Size size) {
  ASSERT_EQ(mask.type(), CV_32FC1);
  ASSERT_EQ(mask.size(), size);
  EXPECT_EQ(cv::countNonZero((mask != 0.0f) & (mask != 255.0f)), 0);
}

TEST(EdgeStrength, RoundsHalvesToEvenAndSaturates) {
  const std::vector<float> edges = {0.0f,    -0.5f,  -1.5f, -2.5f,  -0.49f, 3.5f,
                                    -254.5f, -255.4f, -255.5f, -1e6f, 7.0f};
  const std::vector<int> expected = {0, 0, 2, 2, 0, 4, 254, 255, 255, 255, 7};
  const cv::Mat edgeMap(1, static_cast<int>(edges.size()), CV_32FC1,
                        const_cast<float*>(edges.data()));
  const cv::Mat strength = edgeStrength(edgeMap);
  ASSERT_EQ(strength.type(), CV_8UC1);
  for (int i = 0; i < strength.cols; ++i) {
    EXPECT_EQ(strength.at<uchar>(0, i), expected[i]) << "edge value " << edges[i];
  }
}

TEST(StrengthDeviation, IsThePopulationDeviationWithoutRoundingLoss) {
  struct Case {
    const char* name;
    cv::Mat strength;
    double expected;
  };
  cv::Mat halves(5, 42, CV_8UC1, cv::Scalar(0));
  halves.colRange(0, 21).setTo(12);
  const std::vector<Case> cases = {
      // The one-pass formula of cv::meanStdDev gives 5.9999999999999991 here, which
      // would move the rounded threshold constant by one grey level.
      {"halves of 12 and 0", halves, 6.0},
      {"0, 1, 2, 3", (cv::Mat_<uchar>(2, 2) << 0, 1, 2, 3), std::sqrt(1.25)},
      {"divided by the count, not the count less one", (cv::Mat_<uchar>(1, 2) << 0, 2), 1.0},
      {"constant", cv::Mat(7, 3, CV_8UC1, cv::Scalar(200)), 0.0},
      {"single pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(strengthDeviation(c.strength), c.expected) << c.name;
}

TEST(RegionElement, PlusBelow160000PixelsAndDiscFromThere) {
  const cv::Mat plus = (cv::Mat_<uchar>(3, 3) << 0, 1, 0, 1, 1, 1, 0, 1, 0);
  const cv::Mat disc = (cv::Mat_<uchar>(5, 5) << 0, 0, 1, 0, 0,  //
                        1, 1, 1, 1, 1,                           //
                        1, 1, 1, 1, 1,                           //
                        1, 1, 1, 1, 1,                           //
                        0, 0, 1, 0, 0);
  EXPECT_TRUE(sameBytes(regionElement({399, 400}), plus));
  EXPECT_TRUE(sameBytes(regionElement({400, 399}), plus));
  EXPECT_TRUE(sameBytes(regionElement({1, 1}), plus));
  EXPECT_TRUE(sameBytes(regionElement({400, 400}), disc));
  EXPECT_TRUE(sameBytes(regionElement({160000, 1}), disc));
  EXPECT_TRUE(sameBytes(plusElement(), plus));
}

TEST(ClosedThresholdMap, NeighbourhoodOf47AndMarginOfHalfSigma) {
  // Columns from 70 on hold 255 and column 47 holds `value`; every row is alike. The
  // 47 x 47 mean at column 47 just reaches column 70: (255 + value) / 47 rounds to 7.
  // sigma is 116.6, so a pixel must exceed that mean by more than 58.
  struct Case {
    int value;
    float expected;
  };
  for (const Case c : {Case{62, 0.0f}, Case{65, 0.0f}, Case{66, 255.0f}}) {
    cv::Mat strength = cv::Mat::zeros(60, 100, CV_8UC1);
    strength.colRange(70, 100).setTo(255);
    strength.col(47).setTo(c.value);
    const double deviation = strengthDeviation(strength);
    ASSERT_EQ(std::floor(0.5 * deviation), 58.0);
    const cv::Mat closed = closedThresholdMap(strength, deviation, plusElement());
    ASSERT_EQ(closed.type(), CV_32FC1);
    EXPECT_EQ(closed.at<float>(30, 47), c.expected) << "value " << c.value;
  }
}

TEST(CornerMap, HarrisCornersOfAtLeastATenthOfTheStrongest) {
  // The Harris response of a lone pixel grows with the fourth power of its contrast:
  // 100 against 200 gives a sixteenth of the strongest response and is left out,
  // 130 gives 0.18 and is taken.
  struct Case {
    int weak;
    int pixels;
  };
  for (const Case c : {Case{100, 5}, Case{130, 10}}) {
    cv::Mat image = zeroImage({160, 120});
    image.at<uchar>(100, 70) = 200;
    image.at<uchar>(30, 20) = static_cast<uchar>(c.weak);
    const cv::Mat corners = cornerMap(image, plusElement());
    ASSERT_EQ(corners.type(), CV_32FC1);
    EXPECT_EQ(cv::countNonZero(corners), c.pixels) << "weak " << c.weak;
    EXPECT_EQ(corners.at<float>(100, 70), 255.0f);
    EXPECT_EQ(corners.at<float>(101, 70), 255.0f);
  }
}

TEST(ComponentSizeLimit, SixthOfTheTruncatedContourAreaTruncated) {
  struct Case {
    const char* name;
    std::vector<PointF> points;
    int expected;
  };
  const std::vector<Case> cases = {
      {"one point", {{5, 5}}, 0},
      {"two points", {{0, 0}, {30, 40}}, 0},
      {"area 6", {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, 1},
      {"area 5.5: less than 6 pixels", {{0, 0}, {11, 0}, {0, 1}}, 0},
      {"area 11.5", {{0, 0}, {23, 0}, {0, 1}}, 1},
      {"points truncated first: area 5, not 11.21 or 12", {{0, 0}, {5.9f, 0}, {5.9f, 1.9f}, {0, 1.9f}}, 0},
      {"the other direction", {{0, 0}, {0, 6}, {7, 6}, {7, 0}}, 7},
      {"area 24", {{0, 0}, {6, 0}, {6, 4}, {0, 4}}, 4},
      {"area 29.5 still gives 4", {{0, 0}, {59, 0}, {0, 1}}, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(componentSizeLimit(contourOf(c.points)), c.expected) << c.name;
  }
}

TEST(SmallComponentMap, ErasesComponentsUpToTheLimitWithEverythingInside) {
  struct Case {
    const char* name;
    Rects component;
    int limit;
    bool erased;
  };
  const cv::Point at(6, 5);
  const std::vector<Case> cases = {
      {"3 x 3 square, area 4, at L = 4", {{0, 0, 3, 3}}, 4, true},
      {"3 x 3 square, area 4, at L = 3", {{0, 0, 3, 3}}, 3, false},
      {"3 x 4 rectangle, area 6, at L = 4", {{0, 0, 3, 4}}, 4, false},
      {"4 x 3 rectangle, area 6, at L = 6", {{0, 0, 4, 3}}, 6, true},
      {"square and corner pixel, area 4.5, at L = 4", kSquareWithCornerPixel, 4, false},
      {"square and corner pixel, area 4.5, at L = 5", kSquareWithCornerPixel, 5, true},
      {"line of 20, area 0, at L = 0", {{0, 0, 20, 1}}, 0, true},
      {"column of 20, area 0, at L = 0", {{0, 0, 1, 20}}, 0, true},
      {"single pixel at L = 1000", {{0, 0, 1, 1}}, 1000, false},
      {"plus, area 2, at L = 1", kPlus, 1, false},
      {"plus, area 2, at L = 2", kPlus, 2, true},
      {"5 x 5 disc, area 10, at L = 9", kDisc, 9, false},
      {"5 x 5 disc, area 10, at L = 10", kDisc, 10, true},
      {"2 x 2 square, area 1, at L = 0", {{0, 0, 2, 2}}, 0, false},
      // Its one hole is subtracted, so it has area 0 and is erased even at L = 0,
      // its enclosed zero pixel filled as well.
      {"diamond of four pixels around a hole", kDiamond, 0, true},
  };
  for (const Case& c : cases) {
    const cv::Mat binary = binaryImage({30, 30}, shifted(c.component, at));
    const cv::Mat erase = smallComponentMap(binary, c.limit);
    ASSERT_EQ(erase.type(), CV_8UC1);
    ASSERT_EQ(erase.size(), binary.size());
    if (!c.erased) {
      EXPECT_EQ(cv::countNonZero(erase), 0) << c.name;
      continue;
    }
    // Painted: the component and, for the diamond, its hole; nothing else.
    cv::Mat filled = binary.clone();
    if (c.component == kDiamond) filled.at<uchar>(at.y + 1, at.x + 1) = 255;
    EXPECT_TRUE(sameBytes(erase, filled)) << c.name;
  }
}

TEST(SmallComponentMap, RingOfArea2TakesTheBlockInsideWithIt) {
  Rects ringAndBlock = kRing;
  ringAndBlock.insert(ringAndBlock.end(), kBlockInRing.begin(), kBlockInRing.end());
  for (const cv::Point at : {cv::Point(4, 3), cv::Point(0, 0)}) {
    const cv::Mat binary = binaryImage({25, 24}, shifted(ringAndBlock, at));
    const cv::Mat everythingInside = binaryImage({25, 24}, {cv::Rect(at, cv::Size(17, 17))});
    EXPECT_TRUE(sameBytes(smallComponentMap(binary, 2), everythingInside)) << at;
    EXPECT_EQ(cv::countNonZero(smallComponentMap(binary, 1)), 0) << at;
    // The block alone is measured by its own area.
    const cv::Mat block = binaryImage({25, 24}, shifted(kBlockInRing, at));
    EXPECT_EQ(cv::countNonZero(smallComponentMap(block, 99)), 0) << at;
    EXPECT_TRUE(sameBytes(smallComponentMap(block, 100), block)) << at;
  }
}

TEST(SmallComponentMap, ComponentsOnTheImageEdgeAndSideBySide) {
  // The corners of a 12 x 10 image hold 3 x 3 squares (area 4) and its left edge a
  // two-pixel line (area 0), the middle a 3 x 4 rectangle (area 6): at L = 4 all but
  // the rectangle go.
  const cv::Size size(12, 10);
  const Rects squares = {{0, 0, 3, 3}, {9, 0, 3, 3}, {0, 7, 3, 3}, {9, 7, 3, 3}, {0, 4, 1, 2}};
  Rects all = squares;
  all.push_back({5, 3, 3, 4});
  EXPECT_TRUE(sameBytes(smallComponentMap(binaryImage(size, all), 4), binaryImage(size, squares)));
}

TEST(BuildRegionMask, IsolatedPixelComesOutAsAPlus) {
  const cv::Size size(50, 40);
  const cv::Mat edgeMap = edgeMapOn(size, {{25, 20, 1, 1}});
  const cv::Mat expected = binaryImage(size, shifted(kPlus, {24, 19}));
  for (const int limit : {0, 200}) {
    const cv::Mat mask = buildRegionMask(zeroImage(size), edgeMap, contourForLimit(limit));
    expectBinaryMask(mask, size);
    EXPECT_TRUE(sameBytes(maskAsBytes(mask), expected)) << "L = " << limit;
  }
}

TEST(BuildRegionMask, ComponentsAtTheLimitAreErased) {
  // Threshold regions of area 4 (erased), 4.5 and 6 (kept) at L = 4; a line of area 0
  // goes and a 2 x 2 square (area 1) stays at L = 0.
  const cv::Size size(100, 100);
  const Rects square = {{10, 10, 3, 3}};
  const Rects squareWithCorner = shifted(kSquareWithCornerPixel, {40, 10});
  const Rects rectangle = {{70, 10, 3, 4}};
  const Rects line = {{10, 60, 20, 1}};
  const Rects smallSquare = {{60, 60, 2, 2}};
  Rects all = {square[0], rectangle[0], line[0], smallSquare[0]};
  all.insert(all.end(), squareWithCorner.begin(), squareWithCorner.end());
  const cv::Mat edgeMap = edgeMapOn(size, all);
  const auto at = [](const cv::Mat& mask, int x, int y) { return mask.at<float>(y, x); };

  const cv::Mat atFour = buildRegionMask(zeroImage(size), edgeMap, contourForLimit(4));
  expectBinaryMask(atFour, size);
  EXPECT_EQ(at(atFour, 11, 11), 0.0f);
  EXPECT_EQ(at(atFour, 41, 11), 255.0f);
  EXPECT_EQ(at(atFour, 71, 11), 255.0f);
  EXPECT_EQ(at(atFour, 20, 60), 0.0f);
  EXPECT_EQ(at(atFour, 60, 60), 0.0f);

  const cv::Mat atZero = buildRegionMask(zeroImage(size), edgeMap, contourForLimit(0));
  EXPECT_EQ(at(atZero, 11, 11), 255.0f);
  EXPECT_EQ(at(atZero, 20, 60), 0.0f);
  EXPECT_EQ(at(atZero, 60, 60), 255.0f);
  // The kept 2 x 2 square comes out dilated by the plus: 4 + 8 pixels.
  EXPECT_EQ(cv::countNonZero(atZero(cv::Rect(55, 55, 12, 12))), 12);
}

TEST(BuildRegionMask, ClosingElementFollowsTheImageSize) {
  // Two threshold blocks three columns apart: the 5 x 5 disc closes the gap, the plus
  // does not (after the final plus dilation one column of it stays open).
  for (const int height : {399, 400}) {
    const cv::Size size(400, height);
    const cv::Mat edgeMap = edgeMapOn(size, {{100, 100, 10, 10}, {113, 100, 10, 10}});
    const cv::Mat mask = buildRegionMask(zeroImage(size), edgeMap, contourForLimit(0));
    const float gap = mask.at<float>(105, 111);
    EXPECT_EQ(gap, height == 400 ? 255.0f : 0.0f) << "height " << height;
    EXPECT_EQ(mask.at<float>(105, 105), 255.0f);
  }
}

TEST(BuildRegionMask, CornerNeighbourhoodFollowsTheImageSize) {
  // One bright pixel is one corner, and a zero edge map gives no threshold regions,
  // so the mask is that corner's neighbourhood: the plus (area 2) below 160000
  // pixels, the disc (area 10) from there, each widened by the final plus.
  struct Case {
    int height;
    int lastLimitKept;
    int pixels;
  };
  for (const Case c : {Case{399, 1, 13}, Case{400, 9, 33}}) {
    const cv::Size size(400, c.height);
    cv::Mat image = zeroImage(size);
    image.at<uchar>(200, 150) = 200;
    const cv::Mat zeroEdges = cv::Mat::zeros(size, CV_32FC1);
    const cv::Mat kept = buildRegionMask(image, zeroEdges, contourForLimit(c.lastLimitKept));
    expectBinaryMask(kept, size);
    EXPECT_EQ(cv::countNonZero(kept), c.pixels) << "height " << c.height;
    EXPECT_EQ(kept.at<float>(200, 150), 255.0f);
    const cv::Mat erased = buildRegionMask(image, zeroEdges, contourForLimit(c.lastLimitKept + 1));
    EXPECT_EQ(cv::countNonZero(erased), 0) << "height " << c.height;
  }
}

TEST(BuildRegionMask, FlatImageAndZeroEdgeMapGiveAnEmptyMask) {
  const cv::Size size(64, 48);
  const cv::Mat mask =
      buildRegionMask(zeroImage(size), cv::Mat::zeros(size, CV_32FC1), contourForLimit(0));
  expectBinaryMask(mask, size);
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

// A noisy bright disk, its edge map and a contour around it.
struct NoisyScene {
  cv::Mat image, edgeMap, contour;
};

NoisyScene noisyScene() {
  NoisyScene scene;
  cv::Mat grey(120, 140, CV_32FC1, cv::Scalar(60));
  cv::circle(grey, {70, 60}, 30, cv::Scalar(170), cv::FILLED);
  cv::Mat noise(grey.size(), CV_32FC1);
  cv::RNG rng(5);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 12.0);
  cv::Mat(grey + noise).convertTo(scene.image, CV_8U);
  scene.edgeMap = gradientMagnitudeMap(diffuseImage(scene.image, 0.142857));
  std::vector<PointF> ring;
  for (int i = 0; i < 40; ++i) {
    const double angle = 2 * CV_PI * i / 40;
    ring.emplace_back(static_cast<float>(70 + 45 * std::cos(angle)),
                      static_cast<float>(60 + 45 * std::sin(angle)));
  }
  scene.contour = contourOf(ring);
  return scene;
}

TEST(BuildRegionMask, NoisySceneGivesBinaryMaskIndependentOfTheEdgeSign) {
  const NoisyScene scene = noisyScene();
  const NoisyScene before = {scene.image.clone(), scene.edgeMap.clone(), scene.contour.clone()};
  cv::Mat mask;
  const std::string printed = captureStandardOutput([&] { mask = buildRegionMask(scene.image, scene.edgeMap, scene.contour); });
  EXPECT_EQ(printed, "");
  expectBinaryMask(mask, scene.image.size());
  EXPECT_GT(cv::countNonZero(mask), 0);
  EXPECT_LT(cv::countNonZero(mask), static_cast<int>(mask.total()));

  const cv::Mat negated = -scene.edgeMap;
  EXPECT_TRUE(sameBytes(buildRegionMask(scene.image, negated, scene.contour), mask));

  EXPECT_TRUE(sameBytes(scene.image, before.image));
  EXPECT_TRUE(sameBytes(scene.edgeMap, before.edgeMap));
  EXPECT_TRUE(sameBytes(scene.contour, before.contour));
}

TEST(BuildRegionMask, SmallestImages) {
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(9, 1), cv::Size(1, 9), cv::Size(2, 2)}) {
    cv::Mat image(size, CV_8UC1);
    cv::randu(image, 0, 256);
    cv::Mat edgeMap(size, CV_32FC1);
    cv::randu(edgeMap, -300.0f, 0.0f);
    const cv::Mat mask = buildRegionMask(image, edgeMap, contourOf({{0, 0}}));
    expectBinaryMask(mask, size);
  }
}

}  // namespace
