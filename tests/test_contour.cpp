/*
 * Checks the geometry of a closed contour stored as an N x 2 float matrix of x, y rows: inserting
 * points between integer seeds, resampling at a fixed step, clamping to the image, reading a field
 * between pixels and finding the direction in which seeds are listed. Tables of named cases hold
 * results worked by hand, and further tests cover integer limits, NaN, empty input and unchanged
 * arguments. Sizes are asserted before single elements are read, so a wrong size stops the test
 * instead of causing a read out of bounds.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "contour/contour.h"
#include "test_support.h"

namespace {

struct DensifyCase {
  const char* name;
  std::vector<cv::Point> seeds;
  std::vector<PointF> expected;
};

// With a spacing of 10, a side is cut into floor(length / 10) equal parts, one fewer when the
// length is an exact multiple: 35 gives 3 parts, 40 also 3, and 30 gives 2. Fewer than two parts
// insert nothing. The side from the last seed back to the first counts too, so two seeds yield
// points on the way out and again on the way back. Inserted coordinates drop their fraction: 35/3
// = 11.67 becomes 11. On the side from 10 to -21, 10 - 10.33 = -0.33 becomes 0, where rounding
// down would give -1.
TEST(DensifyContour, WorkedCases) {
  const std::vector<DensifyCase> cases = {
      {"square of side 25 gets midpoints",
       {{0, 0}, {25, 0}, {25, 25}, {0, 25}},
       {{0, 0}, {12, 0}, {25, 0}, {25, 12}, {25, 25}, {12, 25}, {0, 25}, {0, 12}}},
      {"sides of exactly 30 get one midpoint, the empty closing side none",
       {{0, 0}, {30, 0}, {0, 0}},
       {{0, 0}, {15, 0}, {30, 0}, {15, 0}, {0, 0}}},
      {"35 long gets thirds", {{0, 0}, {35, 0}}, {{0, 0}, {11, 0}, {23, 0}, {35, 0}, {23, 0}, {11, 0}}},
      {"negative coordinates truncate toward zero",
       {{10, 0}, {-21, 0}},
       {{10, 0}, {0, 0}, {-10, 0}, {-21, 0}, {-10, 0}, {0, 0}}},
      {"single seed", {{7, 3}}, {{7, 3}}},
      {"adjacent equal seeds are kept", {{0, 0}, {0, 0}, {5, 5}}, {{0, 0}, {0, 0}, {5, 5}}},
      {"up to 15 long: nothing", {{0, 0}, {15, 0}}, {{0, 0}, {15, 0}}},
      {"up to 20 long: nothing (m = 1)", {{0, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
      {"40 long: thirds (exact multiple)", {{0, 0}, {40, 0}}, {{0, 0}, {13, 0}, {26, 0}, {40, 0}, {26, 0}, {13, 0}}},
      {"50 long: quarters", {{0, 0}, {0, 50}}, {{0, 0}, {0, 12}, {0, 25}, {0, 37}, {0, 50}, {0, 37}, {0, 25}, {0, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat contour = densifyContour(c.seeds, 10.0);
    EXPECT_EQ(contour.type(), CV_32FC1);
    EXPECT_EQ(contour.cols, 2);
    EXPECT_EQ(pointsOf(contour), c.expected);
  }
}

TEST(DensifyContour, SideLengthStaysExactNearTheIntegerLimits) {
  // dx = 2^32 - 1 squared does not fit in 64 signed bits; a wrapped sum would give
  // a short side and no inserted points.
  const cv::Mat contour = densifyContour({{INT_MIN, 0}, {INT_MAX, 0}}, 1.0e9);
  // 4294967295 / 1e9 = 4.29 -> four parts, three inserted points each way.
  ASSERT_EQ(contour.rows, 8);
  // INT_MIN + 1073741823.75 truncates toward zero to -2^30.
  EXPECT_EQ(contour.at<float>(1, 0), -1073741824.0f);
}

TEST(DensifyContour, EmptySeedListGivesNoRows) {
  EXPECT_EQ(densifyContour({}, 10.0).rows, 0);
}

struct ResampleCase {
  const char* name;
  // Height comes before width, as in the call to resampleContour, although the points are listed
  // as x, y.
  int step, height, width;
  std::vector<PointF> expected;
};

TEST(ResampleContour, SquareOfSide10) {
  const cv::Mat square = contourOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  std::vector<PointF> unitSteps;
  // Walks the perimeter of 40 in unit steps, both ends included, which makes 41 points. For s = 40
  // the side index 4 wraps to 0 and repeats the corner (0, 0).
  for (int s = 0; s <= 40; ++s) {
    const float t = static_cast<float>(s % 10);
    const int side = (s / 10) % 4;
    const PointF p = side == 0 ? PointF{t, 0} : side == 1 ? PointF{10, t}
                   : side == 2 ? PointF{10 - t, 10} : PointF{0, 10 - t};
    unitSteps.push_back(p);
  }
  // The last sample is dropped when it lies less than step / 2, in integer division, before the
  // end of the perimeter. For p = 5 the sample at 40 has gap 0 < 2 and goes; for p = 1 the limit
  // is 0, so the same gap keeps it; for p = 3 the sample at 39 has gap 1, not below 1, and stays.
  // The 6 x 8 case keeps the 8 samples of p = 5, repeats included, because clipping follows the
  // sampling and does not alter the spacing.
  const std::vector<ResampleCase> cases = {
      {"p = 5 drops the sample at the closing point", 5, 100, 100,
       {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}},
      {"p = 1 keeps the repeat of the first point", 1, 100, 100, unitSteps},
      {"p = 3 keeps the last sample one short of the end", 3, 100, 100,
       {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {10, 2}, {10, 5}, {10, 8}, {9, 10}, {6, 10},
        {3, 10}, {0, 10}, {0, 7}, {0, 4}, {0, 1}}},
      {"p = 7 keeps all six", 7, 100, 100, {{0, 0}, {7, 0}, {10, 4}, {9, 10}, {2, 10}, {0, 5}}},
      {"clipped into a 6 x 8 image", 5, 6, 8,
       {{0, 0}, {5, 0}, {7, 0}, {7, 5}, {7, 5}, {5, 5}, {0, 5}, {0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat resampled = resampleContour(square, c.step, c.height, c.width);
    EXPECT_EQ(pointsOf(resampled), c.expected);
  }
}

TEST(ResampleContour, ClipsEachCoordinateToTheImage) {
  // Samples at x = -2.5, 2.5 and 120 on the line y = 80; the image is 100 wide and
  // 60 high.
  const cv::Mat line = contourOf({{-2.5f, 80}, {120, 80}});
  const std::vector<PointF> points = pointsOf(resampleContour(line, 1, 60, 100));
  // The line is 122.5 long and is walked out and back, 245 in all, so unit steps from 0 to 245
  // give 246 samples.
  ASSERT_EQ(points.size(), 246u);
  EXPECT_EQ(points[0], PointF(0, 59));
  EXPECT_EQ(points[5], PointF(2.5f, 59));
  EXPECT_EQ(points[122], PointF(99, 59));
}

TEST(ResampleContour, ContourRightOfTheImageCollapsesOntoTheLastColumn) {
  const cv::Mat outside = contourOf({{200, 10}, {230, 10}, {230, 40}, {200, 40}});
  const cv::Mat resampled = resampleContour(outside, 10, 30, 50);
  // The perimeter of 120 gives samples at 0 to 120 in steps of 10, and the one at the closing
  // point is dropped. Points that clipping makes equal are not merged.
  ASSERT_EQ(resampled.rows, 12);
  for (const auto& p : pointsOf(resampled)) {
    EXPECT_EQ(p.first, 49);
    EXPECT_GE(p.second, 10);
    EXPECT_LE(p.second, 29);
  }
}

TEST(ResampleContour, DegenerateContours) {
  // Shorter than half a step: the only sample is dropped.
  EXPECT_EQ(resampleContour(contourOf({{0, 0}, {1, 0}}), 6, 10, 10).rows, 0);
  // All points equal: the zero-length first segment yields its start point, not NaN.
  const cv::Mat point = resampleContour(contourOf({{3, 4}, {3, 4}, {3, 4}}), 1, 10, 10);
  // With step 1 the half step is 0 in integer division, so even a contour of length 0 keeps its
  // sample.
  ASSERT_EQ(point.rows, 1);
  EXPECT_EQ(pointsOf(point)[0], PointF(3, 4));
  EXPECT_EQ(resampleContour(cv::Mat(0, 2, CV_32FC1), 1, 10, 10).rows, 0);
}

TEST(ResampleContour, InputIsUnchanged) {
  const cv::Mat square = contourOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const cv::Mat copy = square.clone();
  // The 5 x 5 image forces clipping, so clamping done in place on the argument would show up in
  // the comparison.
  resampleContour(square, 3, 5, 5);
  EXPECT_EQ(cv::norm(square, copy, cv::NORM_INF), 0.0);
}

TEST(ClampCoordinate, BoundsAndNotANumber) {
  EXPECT_EQ(clampCoordinate(-0.5f, 10), 0.0f);
  EXPECT_EQ(clampCoordinate(9.5f, 10), 9.0f);
  EXPECT_EQ(clampCoordinate(9.0f, 10), 9.0f);
  EXPECT_EQ(clampCoordinate(4.25f, 10), 4.25f);
  // NaN compares false with both bounds, so two plain range tests would let it through; it has to
  // end up as a valid coordinate.
  EXPECT_EQ(clampCoordinate(std::numeric_limits<float>::quiet_NaN(), 10), 0.0f);
  EXPECT_EQ(clampCoordinate(std::numeric_limits<float>::infinity(), 10), 9.0f);
}

cv::Mat column(const std::vector<float>& values) {
  // The true flag copies the values. Without it the matrix would point into the caller's temporary
  // vector, which is gone by the time xs and ys are used.
  return cv::Mat(values, true).reshape(1, static_cast<int>(values.size()));
}

TEST(SampleField, WorkedCases) {
  cv::Mat field(3, 4, CV_32FC1);
  // The value 10r + c * c differs when row and column are swapped: (x 2, y 1) reads 14, while (x
  // 1, y 2) would read 21.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) field.at<float>(r, c) = static_cast<float>(r * 10 + c * c);
  const cv::Mat xs = column({2, 1.5f, 2, 3, 0});
  const cv::Mat ys = column({1, 0, 1.25f, 2, 2});
  const cv::Mat values = sampleField(field, xs, ys);
  ASSERT_EQ(values.rows, 5);
  ASSERT_EQ(values.cols, 1);
  EXPECT_EQ(values.at<float>(0), 14.0f);                // integer point: the pixel
  EXPECT_EQ(values.at<float>(1), 2.5f);                 // mean of 1 and 4
  EXPECT_EQ(values.at<float>(2), 0.75f * 14 + 0.25f * 24);
  // Here the next pixel to the right and the one below would lie outside the field, so
  // interpolation must not depend on them.
  EXPECT_EQ(values.at<float>(3), field.at<float>(2, 3));  // last row and column
  EXPECT_EQ(values.at<float>(4), 20.0f);
}

TEST(SampleField, ReproducesALinearField) {
  cv::Mat field(7, 9, CV_32FC1);
  for (int r = 0; r < field.rows; ++r)
    for (int c = 0; c < field.cols; ++c) field.at<float>(r, c) = 1.5f + 2.0f * c - 0.75f * r;
  std::vector<float> x, y;
  for (float px = 0; px <= 8; px += 0.37f)
    for (float py = 0; py <= 6; py += 0.29f) x.push_back(px), y.push_back(py);
  const cv::Mat values = sampleField(field, column(x), column(y));
  for (size_t i = 0; i < x.size(); ++i) {
    // Bilinear interpolation reproduces a plane up to rounding, hence the small tolerance. The
    // expected value uses the stored x and y, so drift from adding up the float steps does not
    // matter.
    EXPECT_NEAR(values.at<float>(static_cast<int>(i)), 1.5 + 2.0 * x[i] - 0.75 * y[i], 1e-4);
  }
}

TEST(SampleField, PointsOffTheFieldReadItsEdge) {
  const cv::Mat field = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
  // The points land on (0, 0), (1, 1) and (0, 0), following the same bounds and NaN rule as
  // clampCoordinate.
  const cv::Mat values = sampleField(field, column({-3, 5, std::nanf("")}), column({0, 9, 0}));
  EXPECT_EQ(values.at<float>(0), 1.0f);
  EXPECT_EQ(values.at<float>(1), 4.0f);
  EXPECT_EQ(values.at<float>(2), 1.0f);
}

}  // namespace

namespace {

TEST(SeedOrientation, WorkedCases) {
  struct Case {
    const char* name;
    std::vector<cv::Point> seeds;
    int expected;
  };
  // The hull orders in the names fit one rule: the sign is 1 when falls between successive hull
  // indices outnumber rises, and -1 otherwise, ties included. Hull 2, 1, 0, 3 has two falls and
  // one rise, giving 1; hull 0, 2, 1 has one of each, giving -1. A triangle's sign can therefore
  // depend on its first seed. Seeds that are not hull vertices have no say.
  const std::vector<Case> cases = {
      {"square: hull 2, 3, 0, 1", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, -1},
      {"reversed square: hull 2, 1, 0, 3", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 1},
      {"triangle: hull 2, 1, 0", {{0, 0}, {0, 10}, {10, 0}}, 1},
      {"same triangle from another start: hull 0, 2, 1 ties", {{10, 0}, {0, 0}, {0, 10}}, -1},
      {"single seed", {{4, 4}}, -1},
      {"coincident seeds", {{4, 4}, {4, 4}, {4, 4}}, -1},
      {"inner seed first", {{5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, -1},
      {"inner seed in the middle", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}}, -1},
      {"inner seed in the reversed square", {{0, 0}, {0, 10}, {5, 5}, {10, 10}, {10, 0}}, 1},
      {"seed on a hull edge is not a vertex", {{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seedOrientation(c.seeds), c.expected);
  }
}

TEST(SeedOrientation, OppositeDirectionsGiveOppositeSigns) {
  // Eight seeds on a ring, listed both ways and from every starting seed.
  std::vector<cv::Point> ring;
  for (int i = 0; i < 8; ++i)
    ring.emplace_back(cvRound(50 + 30 * std::cos(i * CV_PI / 4)), cvRound(50 + 30 * std::sin(i * CV_PI / 4)));
  // Eight hull vertices give seven index steps, at most one of them the wrap between 7 and 0, so
  // the majority is at least 6 to 1 and no start can produce a tie.
  for (int start = 0; start < 8; ++start) {
    std::vector<cv::Point> seeds(ring.begin() + start, ring.end());
    seeds.insert(seeds.end(), ring.begin(), ring.begin() + start);
    std::vector<cv::Point> reversed(seeds.rbegin(), seeds.rend());
    EXPECT_EQ(seedOrientation(seeds), -seedOrientation(reversed)) << start;
  }
}

}  // namespace
