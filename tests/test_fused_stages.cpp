// The image stages, each computed in whole-image sweeps split over OpenCV's worker
// pool, against their first formulation (tests/reference) bit for bit: on a table of
// images from a single pixel to 2048 x 2048, and on one thread as on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "entry/pipeline.h"
#include "evolution/evolution.h"
#include "realistic_images.h"
#include "scenes.h"
#include "reference_stages.h"
#include "regions/region_mask_steps.h"
#include "test_support.h"
#include "worker_threads.h"

namespace {

const double kTimeStep = 0.142857;

const std::vector<int> kThreadCounts = {1, 3, cv::getNumberOfCPUs()};

// Empty when both matrices have the same size, type and bits (signed zeros and NaN
// payloads included); otherwise where they first differ.
std::string bitDifference(const cv::Mat& got, const cv::Mat& expected) {
  std::ostringstream out;
  if (got.size() != expected.size() || got.type() != expected.type()) {
    out << "size or type: " << got.size() << " type " << got.type() << " instead of "
        << expected.size() << " type " << expected.type();
    return out.str();
  }
  const size_t rowBytes = got.cols * got.elemSize();
  for (int y = 0; y < got.rows; ++y) {
    if (std::memcmp(got.ptr(y), expected.ptr(y), rowBytes) == 0) continue;
    for (int x = 0; x < got.cols; ++x) {
      if (std::memcmp(got.ptr(y, x), expected.ptr(y, x), got.elemSize()) == 0) continue;
      out << "first at row " << y << ", column " << x << ": ";
      if (got.depth() == CV_32F) {
        out.precision(9);
        out << got.at<float>(y, x) << " instead of " << expected.at<float>(y, x);
      } else if (got.depth() == CV_32S) {
        out << got.at<int32_t>(y, x) << " instead of " << expected.at<int32_t>(y, x);
      } else {
        out << +got.at<uchar>(y, x) << " instead of " << +expected.at<uchar>(y, x);
      }
      return out.str();
    }
  }
  return "";
}

struct TestImage {
  std::string name;
  cv::Mat image;
  cv::Mat contour;  // a start contour for the region mask
};

cv::Mat filled(cv::Size size, double value) { return cv::Mat(size, CV_8UC1, cv::Scalar(value)); }

cv::Mat noise(cv::Size size, uint64_t seed) {
  cv::Mat image(size, CV_8UC1);
  cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// Grey levels from a function of the pixel position.
template <typename Grey>
cv::Mat pattern(cv::Size size, Grey grey) {
  cv::Mat image(size, CV_8UC1);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) image.at<uchar>(y, x) = cv::saturate_cast<uchar>(grey(x, y));
  return image;
}

// The image's frame, for images that come without seeds.
cv::Mat frameContour(cv::Size size) {
  const auto w = static_cast<float>(size.width - 1), h = static_cast<float>(size.height - 1);
  return contourOf({{0, 0}, {w, 0}, {w, h}, {0, h}});
}

cv::Mat startContour(const cv::Mat& image, const std::vector<cv::Point>& seeds) {
  return seedContour(seeds, 3, image.rows, image.cols).startContour;
}

std::vector<TestImage> testImages() {
  std::vector<TestImage> images;
  const auto add = [&](std::string name, cv::Mat image) {
    const cv::Size size = image.size();
    images.push_back({std::move(name), std::move(image), frameContour(size)});
  };
  const auto addScene = [&](std::string name, const Scene& scene) {
    images.push_back({std::move(name), scene.image, startContour(scene.image, scene.seeds)});
  };
  add("1 x 1", filled({1, 1}, 200));
  add("2 x 2", (cv::Mat_<uchar>(2, 2) << 0, 255, 90, 7));
  add("1 x N", noise({57, 1}, 1));
  add("N x 1", noise({1, 43}, 2));
  add("constant", filled({23, 17}, 90));
  add("impulse", pattern({9, 9}, [](int x, int y) { return x == 4 && y == 4 ? 100 : 0; }));
  add("ramp across", pattern({40, 12}, [](int x, int) { return 6 * x; }));
  add("ramp down", pattern({12, 40}, [](int, int y) { return 255 - 6 * y; }));
  add("diagonal ramp", pattern({33, 29}, [](int x, int y) { return 4 * x + 3 * y; }));
  add("step across", pattern({30, 20}, [](int x, int) { return x < 13 ? 10 : 240; }));
  add("step down", pattern({20, 30}, [](int, int y) { return y < 17 ? 200 : 30; }));
  add("checkerboard", pattern({16, 15}, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }));
  for (const uint64_t seed : {3, 4, 5}) add("noise, seed " + std::to_string(seed), noise({31, 17}, seed));
  add("noise 256 x 256", noise({256, 256}, 6));
  add("noise 1031 x 517", noise({1031, 517}, 7));

  addScene("sample scene", sampleScene());
  SceneSpec lit;
  lit.size = {200, 160};
  lit.shape = Shape::Ellipse;
  lit.centre = {100, 80};
  lit.halfAxes = {50, 35};
  lit.backgroundGrey = 40;
  lit.rampPerPixel = 0.3;
  addScene("ellipse on a ramp", makeScene(lit));
  SceneSpec square;
  square.size = {400, 400};
  square.shape = Shape::RoundedSquare;
  square.centre = {200, 200};
  square.halfAxes = {90, 90};
  addScene("rounded square", makeScene(square));
  for (const RealisticImage& r : realisticImages()) {
    images.push_back({r.name, r.image, startContour(r.image, r.seeds)});
  }
  SceneSpec large;
  large.size = {2048, 2048};
  large.centre = {1024, 1024};
  large.halfAxes = {448, 448};
  large.seedMargin = 256;
  addScene("disk scene 2048 x 2048", makeScene(large));
  return images;
}

const std::vector<TestImage>& images() {
  static const std::vector<TestImage> all = testImages();
  return all;
}

TEST(FusedStages, DiffusionHasTheReferenceBits) {
  for (const TestImage& t : images()) {
    SCOPED_TRACE(t.name);
    for (const double timeStep : {kTimeStep, 0.05}) {
      const cv::Mat expected = referenceDiffusedIntensity(t.image, timeStep);
      const cv::Mat expectedImage = referenceDiffuseImage(t.image, timeStep);
      for (const int threads : kThreadCounts) {
        const WorkerThreads pool(threads);
        EXPECT_EQ(bitDifference(diffusedIntensity(t.image, timeStep), expected), "")
            << "time step " << timeStep << ", " << threads << " threads";
        EXPECT_EQ(bitDifference(diffuseImage(t.image, timeStep), expectedImage), "")
            << "time step " << timeStep << ", " << threads << " threads";
      }
    }
  }
}

// The conduction constant sums the source's gradient magnitudes. Here they total more
// than 2^29, beyond which a double no longer holds every sum of them exactly (summed in
// bands, this image's total moves by 0.002), so the sum is taken in order: 2 x 2 blocks
// of 0 and 255 (magnitude 180.3) over most of the image, and a ramp rising by one grey
// level every second pixel (magnitude 0.7071, 24 significant bits) beside them.
TEST(FusedStages, DiffusionOfAnImageOfVeryStrongGradients) {
  const cv::Mat image = pattern({2048, 1800}, [](int x, int y) {
    return x < 1800 ? ((x / 2 + y / 2) % 2) * 255 : ((x + y) / 2) % 200;
  });
  const cv::Mat expected = referenceDiffusedIntensity(image, kTimeStep);
  for (const int threads : kThreadCounts) {
    const WorkerThreads pool(threads);
    EXPECT_EQ(bitDifference(diffusedIntensity(image, kTimeStep), expected), "") << threads << " threads";
  }
}

TEST(FusedStages, EdgeMapHasTheReferenceBits) {
  for (const TestImage& t : images()) {
    SCOPED_TRACE(t.name);
    // The raw image, as the diffusion takes it, and the smoothed one, as the pipeline.
    for (const cv::Mat& source : {t.image, referenceDiffuseImage(t.image, kTimeStep)}) {
      const cv::Mat expected = referenceGradientMagnitudeMap(source);
      for (const int threads : kThreadCounts) {
        const WorkerThreads pool(threads);
        EXPECT_EQ(bitDifference(gradientMagnitudeMap(source), expected), "") << threads << " threads";
      }
    }
  }
}

// Finite fields with what the arithmetic treats apart: signed zeros, subnormals,
// values that round to the same float when halved, and large magnitudes.
cv::Mat awkwardField(cv::Size size, uint64_t seed) {
  const float values[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1.0f, -1.5f, 3e38f, -3e38f, 255.0f, -254.5f};
  cv::RNG rng(seed);
  cv::Mat field(size, CV_32FC1);
  for (float& v : cv::Mat_<float>(field)) {
    v = rng.uniform(0, 3) == 0 ? values[rng.uniform(0, 10)] : rng.uniform(-300.0f, 300.0f);
  }
  return field;
}

void expectForceFieldOfTheReference(const cv::Mat& edgeMap) {
  cv::Mat expectedX, expectedY;
  referenceBuildForceField(edgeMap, expectedX, expectedY);
  for (const int threads : kThreadCounts) {
    const WorkerThreads pool(threads);
    cv::Mat forceX, forceY;
    buildForceField(edgeMap, forceX, forceY);
    EXPECT_EQ(bitDifference(forceX, expectedX), "") << "x, " << threads << " threads";
    EXPECT_EQ(bitDifference(forceY, expectedY), "") << "y, " << threads << " threads";
  }
}

TEST(FusedStages, ForceFieldHasTheReferenceBits) {
  for (const TestImage& t : images()) {
    SCOPED_TRACE(t.name);
    expectForceFieldOfTheReference(referenceGradientMagnitudeMap(referenceDiffuseImage(t.image, kTimeStep)));
  }
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(1, 40), cv::Size(40, 1), cv::Size(67, 45)}) {
    SCOPED_TRACE("awkward field " + std::to_string(size.width) + " x " + std::to_string(size.height));
    expectForceFieldOfTheReference(awkwardField(size, 8));
  }
}

TEST(FusedStages, RegionMaskHasTheReferenceBits) {
  for (const TestImage& t : images()) {
    SCOPED_TRACE(t.name);
    const cv::Mat edgeMap = referenceGradientMagnitudeMap(referenceDiffuseImage(t.image, kTimeStep));
    const cv::Mat expected = referenceRegionAndCornerMask(t.image, edgeMap, t.contour);
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      EXPECT_EQ(bitDifference(regionAndCornerMask(t.image, edgeMap, t.contour), expected), "")
          << threads << " threads";
    }
  }
}

TEST(FusedStages, EdgeStrengthOfAnyFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values = {0.0f, -0.0f, 0.5f,  -0.5f, 1.5f,   -2.5f,  254.5f, -255.5f,
                               256.f, 1e10f, -1e10f, inf,  -inf,   nan,    -nan,   1e-40f};
  cv::RNG rng(9);
  for (int i = 0; i < 1000; ++i) values.push_back(rng.uniform(-600.0f, 600.0f));
  const cv::Mat edgeMap(1, static_cast<int>(values.size()), CV_32FC1, values.data());
  for (const cv::Mat& field : {edgeMap, edgeMap.reshape(1, 8), awkwardField({333, 77}, 10)}) {
    const cv::Mat expected = referenceEdgeStrength(field);
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      EXPECT_EQ(bitDifference(edgeStrength(field), expected), "") << threads << " threads";
    }
  }
}

TEST(FusedStages, KeptRegionsOfAnyBinaryMaps) {
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(50, 1), cv::Size(1, 50), cv::Size(301, 203)}) {
    // Any value but 0 counts as set.
    cv::Mat regions = noise(size, 11), erase = noise(size, 12);
    regions.setTo(0, noise(size, 13) < 100);
    erase.setTo(0, noise(size, 14) < 128);
    const cv::Mat expectedKept = referenceKeptRegions(regions, erase);
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      EXPECT_EQ(bitDifference(keptRegions(regions, erase), expectedKept), "") << size;
    }
  }
}

// Binary maps of 0 and 255: random ones of several densities and sizes, speckled and
// blotchy (noise thresholded after a blur), and the regions of the test images.
std::vector<std::pair<std::string, cv::Mat>> binaryMaps() {
  std::vector<std::pair<std::string, cv::Mat>> maps;
  const auto threshold = [](const cv::Mat& grey, int level) {
    cv::Mat binary;
    cv::threshold(grey, binary, level, 255, cv::THRESH_BINARY);
    return binary;
  };
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 2), cv::Size(40, 1), cv::Size(1, 40),
                              cv::Size(9, 7), cv::Size(300, 200), cv::Size(1031, 517)}) {
    for (const int level : {60, 128, 200}) {
      const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height) +
                               " above " + std::to_string(level);
      const cv::Mat grey = noise(size, static_cast<uint64_t>(size.area() + level));
      maps.emplace_back("speckled " + name, threshold(grey, level));
      cv::Mat blurred;
      cv::GaussianBlur(grey, blurred, {0, 0}, 2.0);
      cv::normalize(blurred, blurred, 0, 255, cv::NORM_MINMAX);
      maps.emplace_back("blotchy " + name, threshold(blurred, level));
    }
  }
  // Shapes at the cuts between the bands of 128 rows that the tracing works in: a ring
  // across a cut with a block in its hole, a pair joined only diagonally across the
  // cut, pieces that end on one side of a cut two columns from pieces on the other,
  // a bar down through two cuts, a spiral, and single pixels on cut rows.
  cv::Mat cuts = cv::Mat::zeros(300, 90, CV_8UC1);
  cv::rectangle(cuts, cv::Rect(2, 110, 30, 40), 255, 2);
  cv::rectangle(cuts, cv::Rect(10, 122, 12, 14), 255, cv::FILLED);
  cuts.at<uchar>(127, 40) = cuts.at<uchar>(128, 41) = 255;
  cuts.at<uchar>(126, 40) = cuts.at<uchar>(129, 42) = 255;
  cuts(cv::Rect(50, 120, 4, 8)).setTo(255);
  cuts(cv::Rect(56, 128, 4, 8)).setTo(255);
  cuts(cv::Rect(70, 100, 3, 180)).setTo(255);
  for (int turn = 0; turn < 5; ++turn) {
    const int d = 4 * turn;
    cv::rectangle(cuts, cv::Rect(5 + d, 230 + d, 60 - 2 * d, 60 - 2 * d), 255, 1);
    cuts.at<uchar>(230 + d + 1, 5 + d) = 0;
  }
  cuts.at<uchar>(256, 80) = cuts.at<uchar>(255, 85) = cuts.at<uchar>(128, 88) = 255;
  maps.emplace_back("shapes at the band cuts", cuts);
  for (const TestImage& t : images()) {
    const cv::Mat edgeMap = gradientMagnitudeMap(diffuseImage(t.image, kTimeStep));
    const cv::Mat strength = edgeStrength(edgeMap);
    cv::Mat regions;
    referenceClosedThresholdMap(strength, strengthDeviation(strength), regionElement(t.image.size()))
        .convertTo(regions, CV_8U);
    maps.emplace_back("regions of " + t.name, regions);
  }
  return maps;
}

TEST(FusedStages, ClosedThresholdHasTheReferenceBits) {
  std::vector<std::pair<std::string, cv::Mat>> strengths;
  for (const TestImage& t : images()) {
    strengths.emplace_back(t.name, edgeStrength(gradientMagnitudeMap(diffuseImage(t.image, kTimeStep))));
  }
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(60, 1), cv::Size(1, 60), cv::Size(130, 70)}) {
    strengths.emplace_back("noise " + std::to_string(size.width) + " x " + std::to_string(size.height),
                           noise(size, 40 + size.area()));
  }
  for (const auto& [name, strength] : strengths) {
    SCOPED_TRACE(name);
    const double deviation = strengthDeviation(strength);
    for (const cv::Mat& element : {plusElement(), regionElement({400, 400})}) {
      // The image's own deviation, and margins of 0 and of most of the grey range.
      for (const double d : {deviation, 0.0, 300.0}) {
        const cv::Mat expected = referenceClosedThresholdMap(strength, d, element);
        for (const int threads : kThreadCounts) {
          const WorkerThreads pool(threads);
          EXPECT_EQ(bitDifference(closedThresholdMap(strength, d, element), expected), "")
              << "deviation " << d << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(FusedStages, StrengthDeviationOnAnyNumberOfThreads) {
  const cv::Mat strength = noise({1031, 517}, 50);
  const WorkerThreads one(1);
  const double expected = strengthDeviation(strength);
  for (const int threads : kThreadCounts) {
    const WorkerThreads pool(threads);
    EXPECT_EQ(strengthDeviation(strength), expected) << threads << " threads";
  }
}

TEST(FusedStages, EnclosingComponentAreaHasTheReferenceBits) {
  for (const auto& [name, binary] : binaryMaps()) {
    SCOPED_TRACE(name);
    for (const int limit : {0, 4, 100, largestComponentSizeLimit(binary.size())}) {
      const cv::Mat expected = referenceEnclosingComponentArea(binary, limit);
      for (const int threads : kThreadCounts) {
        const WorkerThreads pool(threads);
        EXPECT_EQ(bitDifference(enclosingComponentArea(binary, limit), expected), "")
            << "limit " << limit << ", " << threads << " threads";
      }
    }
  }
}

// The prepared image, whose force field is swept while its components are traced,
// holds what the stages make one after another, and the first formulation's cues.
TEST(FusedStages, PreparedImageHoldsTheStagesBits) {
  for (const TestImage& t : images()) {
    SCOPED_TRACE(t.name);
    const cv::Mat edgeMap = conditionImage(t.image);
    cv::Mat forceX, forceY;
    buildForceField(edgeMap, forceX, forceY);
    const cv::Mat strength = referenceEdgeStrength(edgeMap);
    const cv::Mat element = regionElement(t.image.size());
    const cv::Mat regions = referenceRegionUnion(
        referenceClosedThresholdMap(strength, strengthDeviation(strength), element),
        referenceCornerMap(t.image, element));
    const cv::Mat area =
        referenceEnclosingComponentArea(regions, largestComponentSizeLimit(t.image.size()));
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      const PreparedImage prepared = prepareImage(t.image);
      EXPECT_EQ(bitDifference(prepared.edgeMap, edgeMap), "") << threads << " threads";
      EXPECT_EQ(bitDifference(prepared.forceX, forceX), "") << threads << " threads";
      EXPECT_EQ(bitDifference(prepared.forceY, forceY), "") << threads << " threads";
      EXPECT_EQ(bitDifference(prepared.cues.regions, regions), "") << threads << " threads";
      EXPECT_EQ(bitDifference(prepared.cues.enclosingArea, area), "") << threads << " threads";
    }
  }
}

// Images on which the corner selection has ties to break: single bright pixels every
// third pixel, whose equal responses outnumber the 100000 corners that can be taken;
// 2 x 2 blocks, whose responses peak on pairs of equal neighbours; and noise of each
// remainder of the pixel count by 8, where the response changes formula.
std::vector<TestImage> cornerTestImages() {
  std::vector<TestImage> extra = images();
  const auto add = [&](std::string name, cv::Mat image) {
    extra.push_back({std::move(name), std::move(image), cv::Mat()});
  };
  add("lone pixels every third, 1024 x 1000",
      pattern({1024, 1000}, [](int x, int y) { return x % 3 == 1 && y % 3 == 1 ? 200 : 20; }));
  add("2 x 2 blocks", pattern({61, 47}, [](int x, int y) { return (x / 2 + y / 2) % 3 == 0 ? 255 : 0; }));
  for (int width = 1; width <= 8; ++width) {
    add("noise " + std::to_string(width) + " x 3", noise({width, 3}, 20 + width));
    add("noise " + std::to_string(width + 40) + " x 37", noise({width + 40, 37}, 30 + width));
  }
  return extra;
}

cv::Mat floatCopy(const cv::Mat& image) {
  cv::Mat values;
  image.convertTo(values, CV_32F);
  return values;
}

std::string cornerList(const std::vector<cv::Point>& corners) {
  std::ostringstream out;
  out << corners.size() << " corners:";
  for (size_t i = 0; i < std::min<size_t>(corners.size(), 20); ++i) out << " " << corners[i];
  return out.str();
}

TEST(FusedStages, HarrisResponseHasOpenCVsBits) {
  for (const TestImage& t : cornerTestImages()) {
    SCOPED_TRACE(t.name);
    cv::Mat expected;
    cv::cornerHarris(floatCopy(t.image), expected, 3, 3, 0.04);
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      EXPECT_EQ(bitDifference(harrisResponse(t.image), expected), "") << threads << " threads";
    }
  }
}

TEST(FusedStages, HarrisCornersAreOpenCVsInItsOrder) {
  for (const TestImage& t : cornerTestImages()) {
    SCOPED_TRACE(t.name);
    std::vector<cv::Point> expected;
    for (const cv::Point2f& p : referenceHarrisCorners(t.image)) {
      expected.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    for (const int threads : kThreadCounts) {
      const WorkerThreads pool(threads);
      EXPECT_EQ(cornerList(harrisCorners(t.image)), cornerList(expected)) << threads << " threads";
      EXPECT_TRUE(harrisCorners(t.image) == expected) << threads << " threads";
    }
  }
}

TEST(FusedStages, CornerMapHasTheReferenceBits) {
  for (const TestImage& t : cornerTestImages()) {
    SCOPED_TRACE(t.name);
    for (const cv::Mat& element : {plusElement(), regionElement({400, 400})}) {
      const cv::Mat expected = referenceCornerMap(t.image, element);
      for (const int threads : kThreadCounts) {
        const WorkerThreads pool(threads);
        EXPECT_EQ(bitDifference(cornerMap(t.image, element), expected), "") << threads << " threads";
      }
    }
  }
}

}  // namespace
