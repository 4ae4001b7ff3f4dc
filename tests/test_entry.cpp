#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "entry/import.h"
#include "entry/limits.h"
#include "snake.h"

namespace {

TEST(ImportImage, ColumnMajorLowByte) {
  // Two rows, three columns, given column by column.
  const int32_t values[] = {0, 1, 2, 3, 4, 5};
  const cv::Mat image = importImage(values, 2, 3);
  ASSERT_EQ(image.type(), CV_8UC1);
  EXPECT_EQ(image.rows, 2);
  EXPECT_EQ(image.cols, 3);
  EXPECT_EQ(std::vector<uchar>(image.ptr(0), image.ptr(0) + 3), (std::vector<uchar>{0, 2, 4}));
  EXPECT_EQ(std::vector<uchar>(image.ptr(1), image.ptr(1) + 3), (std::vector<uchar>{1, 3, 5}));

  const int32_t outOfRange[] = {300, -1, 256, INT_MIN};
  const cv::Mat reduced = importImage(outOfRange, 4, 1);
  EXPECT_EQ(reduced.at<uchar>(0), 44);
  EXPECT_EQ(reduced.at<uchar>(1), 255);
  EXPECT_EQ(reduced.at<uchar>(2), 0);
  EXPECT_EQ(reduced.at<uchar>(3), 0);
}

TEST(ImportSeeds, PairsInOrder) {
  const int32_t seeds[] = {1, 2, 3, 4, -5, INT_MAX};
  EXPECT_EQ(importSeeds(seeds, 3), (std::vector<cv::Point>{{1, 2}, {3, 4}, {-5, INT_MAX}}));
}

TEST(ResultValueCount, SixtyFourBitSizes) {
  EXPECT_EQ(resultValueCount(2, 3), 18u);
  EXPECT_EQ(resultValueCount(0, 3), 0u);
  EXPECT_EQ(resultValueCount(3, -1), 0u);
  EXPECT_EQ(resultValueCount(65536, 32767), 65536ull * 32767 * 3);
  EXPECT_EQ(resultValueCount(INT_MAX, INT_MAX), 0u);  // more pixels than a matrix holds
}

TEST(StartContourWithinLimits, RowBounds) {
  EXPECT_FALSE(startContourWithinLimits(cv::Mat(0, 2, CV_32FC1)));
  EXPECT_TRUE(startContourWithinLimits(cv::Mat(1, 2, CV_32FC1)));
  EXPECT_TRUE(startContourWithinLimits(cv::Mat(SNAKE_MAX_CONTOUR_POINTS, 2, CV_32FC1)));
  EXPECT_FALSE(startContourWithinLimits(cv::Mat(SNAKE_MAX_CONTOUR_POINTS + 1, 2, CV_32FC1)));
}

}  // namespace
