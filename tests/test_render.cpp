#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "entry/render.h"
#include "test_support.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// Draws into a buffer pre-filled with a sentinel, checks that only the third value
// of a pixel was ever written and only with 255, and returns the marked pixels.
Pixels drawnPixels(const std::vector<PointF>& points, int width = 10, int height = 8) {
  const cv::Mat image(height, width, CV_8UC1, cv::Scalar(0));
  const int sentinel = -7;
  std::vector<int32_t> buffer(static_cast<size_t>(width) * height * 3, sentinel);
  drawContour(image, contourOf(points), buffer.data());
  Pixels marked;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const int32_t* pixel = &buffer[(static_cast<size_t>(x) * height + y) * 3];
      EXPECT_EQ(pixel[0], sentinel);
      EXPECT_EQ(pixel[1], sentinel);
      EXPECT_TRUE(pixel[2] == sentinel || pixel[2] == 255);
      if (pixel[2] == 255) marked.insert({x, y});
    }
  }
  return marked;
}

TEST(DrawContour, WorkedCases) {
  struct Case {
    const char* name;
    std::vector<PointF> contour;
    Pixels expected;
  };
  const std::vector<Case> cases = {
      {"one point marks nothing", {{3, 3}}, {}},
      {"two points walk out and back on different pixels",
       {{0, 0}, {4, 1}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {2, 1}}},
      {"a diagonal steps along y", {{0, 0}, {3, 3}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {2, 2}, {1, 1}}},
      {"coordinates truncate: 5.9 and 5.1 are both column 5",
       {{5.9f, 1}, {5.1f, 4}},
       {{5, 1}, {5, 2}, {5, 3}, {5, 4}}},
      {"coincident points mark nothing on their segment", {{2, 2}, {2, 2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawnPixels(c.contour), c.expected);
  }
}

TEST(DrawContour, SquareMarksItsSixteenBorderPixels) {
  Pixels border;
  for (int i = 2; i <= 6; ++i) {
    border.insert({i, 2});
    border.insert({i, 6});
    border.insert({2, i});
    border.insert({6, i});
  }
  ASSERT_EQ(border.size(), 16u);
  EXPECT_EQ(drawnPixels({{2, 2}, {6, 2}, {6, 6}, {2, 6}}), border);
}

TEST(DrawContour, SegmentFromOriginToFourOneUsesTheStrictErrorTest) {
  // The closing segment runs back from (4, 1); the outgoing one must be exactly
  // (0, 0), (1, 0), (2, 0), (3, 1): e = -2, 0, 2, then b steps.
  const Pixels both = drawnPixels({{0, 0}, {4, 1}});
  for (const auto& p : Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 1}}) EXPECT_TRUE(both.count(p));
  EXPECT_FALSE(both.count({3, 0}));
}

TEST(DrawContour, NeverWritesOutsideTheImage) {
  // A point off the image and one that is not a number: the first only loses its
  // off-image pixels, the second its segments.
  EXPECT_EQ(drawnPixels({{-2, 1}, {2, 1}}, 4, 3), (Pixels{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(drawnPixels({{0, 0}, {std::nanf(""), 1}, {2, 0}}, 4, 3), (Pixels{{2, 0}, {1, 0}}));
  EXPECT_TRUE(drawnPixels({{1e30f, 0}, {0, 1e30f}}, 4, 3).empty());
}

}  // namespace
