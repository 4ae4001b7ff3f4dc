// The stages whose results do not pass through the LAPACK, pinned bit for bit on
// photograph-like images. The stage tests elsewhere are exact on small fields and
// the end-to-end tests accept a Dice score, so a faster formulation that moved the
// last bit of a flux on a real image would pass them; it does not pass these.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "evolution/evolution.h"
#include "realistic_images.h"
#include "entry/pipeline.h"
#include "regions/regions.h"
#include "stdout_capture.h"
#include "test_support.h"

namespace {

// The spacing the front ends use.
const int kSpacing = 3;

struct Digests {
  uint64_t image, smoothed, edgeMap, forceX, forceY, startContour, regionMask;
};

std::string hex(uint64_t digest) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, digest);
  return text;
}

struct Outcome {
  Digests digests;
  int maskPixels;
};

Outcome stageOutcome(const RealisticImage& r) {
  const cv::Mat smoothed = diffuseImage(r.image, kDiffusionTimeStep);
  const cv::Mat edgeMap = gradientMagnitudeMap(smoothed);
  cv::Mat forceX, forceY;
  buildForceField(edgeMap, forceX, forceY);
  const cv::Mat startContour =
      seedContour(r.seeds, kSpacing, r.image.rows, r.image.cols).startContour;
  const cv::Mat regionMask = buildRegionMask(r.image, edgeMap, startContour, false);
  return {{digestOf(r.image), digestOf(smoothed), digestOf(edgeMap), digestOf(forceX),
           digestOf(forceY), digestOf(startContour), digestOf(regionMask)},
          cv::countNonZero(regionMask)};
}

TEST(StageDigests, RealisticImages) {
  struct Case {
    RealisticImage image;
    Digests expected;
  };
  const Case cases[] = {
      {cellsImage(),
       {0xbadb574526aa1113, 0xfde4195f2b32467d, 0x94f6857ab28d6c22, 0x8e3c8d3d13cba719,
        0x42991c83159f957a, 0x4d501afb9da24b26, 0x03c41db499dd4989}},
      {coinImage(),
       {0x0e097ffe9a09f78e, 0x07d8bf0e3dec1482, 0x51d58cb5f7b5715a, 0x3bfb4731b34be05d,
        0xdbeb7878f66f9933, 0x73c7ceb0d0272293, 0x52ca93c04c2702a5}},
      {outdoorImage(),
       {0xaf9690bcbcb78a7f, 0x9a93d97eed7ad307, 0x22f699644aa0250f, 0x5d28641b6455078b,
        0x5f7e5c339895b95f, 0x9f88de3ba2dd0628, 0xdd38adc801400233}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.name);
    const Outcome outcome = stageOutcome(c.image);
    const Digests& got = outcome.digests;
    // A mask with set and clear pixels, so that its digest pins the whole stage.
    EXPECT_GT(outcome.maskPixels, 0);
    EXPECT_LT(outcome.maskPixels, static_cast<int>(c.image.image.total()));
    // The images themselves first, so that a change to them is not taken for one of a stage.
    EXPECT_EQ(hex(got.image), hex(c.expected.image)) << "image";
    EXPECT_EQ(hex(got.smoothed), hex(c.expected.smoothed)) << "smoothed image";
    EXPECT_EQ(hex(got.edgeMap), hex(c.expected.edgeMap)) << "edge map";
    EXPECT_EQ(hex(got.forceX), hex(c.expected.forceX)) << "force field, x";
    EXPECT_EQ(hex(got.forceY), hex(c.expected.forceY)) << "force field, y";
    EXPECT_EQ(hex(got.startContour), hex(c.expected.startContour)) << "start contour";
    EXPECT_EQ(hex(got.regionMask), hex(c.expected.regionMask)) << "region mask";
  }
}

}  // namespace
