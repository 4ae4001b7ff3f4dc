/*
 * Pins how the raw arguments of a call are checked and turned into OpenCV data. An image given
 * column by column becomes a byte matrix, seed pairs become points, and the result size is
 * computed in 64 bits. Two tables pin the refusal codes, one for the argument list and one for the
 * start contour, whose upper bound depends on the solver. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

#include "entry/import.h"
#include "entry/limits.h"
#include "snake.h"

namespace {

TEST(ImportImage, ColumnMajorLowByte) {
  // Two rows, three columns, given column by column.
  const int32_t values[] = {0, 1, 2, 3, 4, 5};
  // Pixel (x, y) is values[x * 2 + y], so the first row reads 0, 2, 4.
  const cv::Mat image = importImage(values, 2, 3);
  ASSERT_EQ(image.type(), CV_8UC1);
  EXPECT_EQ(image.rows, 2);
  EXPECT_EQ(image.cols, 3);
  EXPECT_EQ(std::vector<uchar>(image.ptr(0), image.ptr(0) + 3), (std::vector<uchar>{0, 2, 4}));
  EXPECT_EQ(std::vector<uchar>(image.ptr(1), image.ptr(1) + 3), (std::vector<uchar>{1, 3, 5}));

  // Values are cut to their low byte, not clamped: 300 - 256 = 44, and -1 has all bits set, so it
  // gives 255. Clamping would give 255 and 0 instead.
  const int32_t outOfRange[] = {300, -1, 256, INT_MIN};
  const cv::Mat reduced = importImage(outOfRange, 4, 1);
  EXPECT_EQ(reduced.at<uchar>(0), 44);
  EXPECT_EQ(reduced.at<uchar>(1), 255);
  EXPECT_EQ(reduced.at<uchar>(2), 0);
  EXPECT_EQ(reduced.at<uchar>(3), 0);
}

TEST(ImportSeeds, PairsInOrder) {
  // The count is in points, half the number of values. Negative and extreme coordinates pass
  // through unclipped.
  const int32_t seeds[] = {1, 2, 3, 4, -5, INT_MAX};
  EXPECT_EQ(importSeeds(seeds, 3), (std::vector<cv::Point>{{1, 2}, {3, 4}, {-5, INT_MAX}}));
}

TEST(ResultValueCount, SixtyFourBitSizes) {
  EXPECT_EQ(resultValueCount(2, 3), 18u);
  EXPECT_EQ(resultValueCount(0, 3), 0u);
  EXPECT_EQ(resultValueCount(3, -1), 0u);
  // 2147418112 pixels still fit an int32_t, but three values for each make 6442254336, which
  // passes even 32 unsigned bits.
  EXPECT_EQ(resultValueCount(65536, 32767), 65536ull * 32767 * 3);
  EXPECT_EQ(resultValueCount(INT_MAX, INT_MAX), 0u);  // more pixels than a matrix holds
}

TEST(StartContourRefusal, PointBoundsPerSolver) {
  const struct {
    int points;
    Solver solver;
    int refusal;
  } cases[] = {
      {0, Solver::Svd, SNAKE_REFUSAL_CONTOUR_TOO_SHORT},
      {0, Solver::Banded, SNAKE_REFUSAL_CONTOUR_TOO_SHORT},
      {1, Solver::Svd, SNAKE_REFUSAL_NONE},
      {SNAKE_MAX_CONTOUR_POINTS, Solver::Svd, SNAKE_REFUSAL_NONE},
      {SNAKE_MAX_CONTOUR_POINTS + 1, Solver::Svd, SNAKE_REFUSAL_CONTOUR_POINTS},
      {SNAKE_MAX_CONTOUR_POINTS + 1, Solver::Banded, SNAKE_REFUSAL_NONE},
      {SNAKE_MAX_BANDED_CONTOUR_POINTS, Solver::Banded, SNAKE_REFUSAL_NONE},
      {SNAKE_MAX_BANDED_CONTOUR_POINTS + 1, Solver::Banded, SNAKE_REFUSAL_CONTOUR_POINTS},
  };
  for (const auto& c : cases) {
    // The matrix gets its size but no values, as the expected refusals depend only on its rows and
    // the solver.
    EXPECT_EQ(startContourRefusal(cv::Mat(c.points, 2, CV_32FC1), c.solver), c.refusal)
        << c.points << " points";
  }
}

// Each limit, broken alone, names itself; the first broken one wins.
TEST(ArgumentRefusal, NamesTheLimitBroken) {
  // Sized for the 2 x 2 image of the table: 4 pixels in, 3 values for each out. The 46341 x 46341
  // case passes the same small arrays, so it must be refused from its numbers alone.
  const int32_t image[4] = {};
  int32_t result[12] = {};
  const int32_t triangle[] = {0, 0, 10, 0, 0, 10};
  const int32_t sameFirst[] = {3, 3, 3, 3, 0, 10};
  // Two sides of INT_MAX and a longer diagonal, so the perimeter overflows 32 bits if summed
  // there.
  const int32_t huge[] = {0, 0, INT_MAX, 0, INT_MAX, INT_MAX};
  // Each row departs from the first in what its name says. Pressure is a double but must fit a
  // float: FLT_MAX is accepted, while -1e300, though finite, is refused.
  const struct {
    const char* what;
    const int32_t* image;
    int32_t rows, cols;
    const int32_t* seeds;
    int32_t seedCount;
    int32_t* result;
    int32_t spacing;
    double pressure;
    int refusal;
  } cases[] = {
      {"within", image, 2, 2, triangle, 3, result, 1, -0.3, SNAKE_REFUSAL_NONE},
      {"largest float pressure", image, 2, 2, triangle, 3, result, 1, FLT_MAX, SNAKE_REFUSAL_NONE},
      {"null image", nullptr, 2, 2, triangle, 3, result, 1, 0, SNAKE_REFUSAL_NULL_POINTER},
      {"null seeds", image, 2, 2, nullptr, 3, result, 1, 0, SNAKE_REFUSAL_NULL_POINTER},
      {"null result", image, 2, 2, triangle, 3, nullptr, 1, 0, SNAKE_REFUSAL_NULL_POINTER},
      {"no rows", image, 0, 2, triangle, 3, result, 1, 0, SNAKE_REFUSAL_IMAGE_SIZE},
      {"too many pixels", image, 46341, 46341, triangle, 3, result, 1, 0, SNAKE_REFUSAL_IMAGE_SIZE},
      {"one seed", image, 2, 2, triangle, 1, result, 1, 0, SNAKE_REFUSAL_SEED_COUNT},
      {"negative count", image, 2, 2, triangle, -3, result, 1, 0, SNAKE_REFUSAL_SEED_COUNT},
      {"equal first seeds", image, 2, 2, sameFirst, 3, result, 1, 0, SNAKE_REFUSAL_EQUAL_FIRST_SEEDS},
      {"spacing 0", image, 2, 2, triangle, 3, result, 0, 0, SNAKE_REFUSAL_SPACING},
      {"NaN pressure", image, 2, 2, triangle, 3, result, 1, std::nan(""), SNAKE_REFUSAL_PRESSURE},
      {"beyond float", image, 2, 2, triangle, 3, result, 1, -1e300, SNAKE_REFUSAL_PRESSURE},
      {"long perimeter", image, 2, 2, huge, 3, result, 1, 0, SNAKE_REFUSAL_SEED_PERIMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argumentRefusal(c.image, c.rows, c.cols, c.seeds, c.seedCount, c.result, c.spacing,
                              c.pressure),
              c.refusal)
        << c.what;
  }
}

}  // namespace
