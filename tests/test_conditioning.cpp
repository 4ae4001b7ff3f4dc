/*
 * Pins exact outputs of the edge map and the diffusion on tiny images whose values can be worked
 * out by hand. The case tables use images that repeat one row, so vertical differences vanish and
 * a single expected row describes the whole result. An impulse, a column and a single pixel then
 * cover the vertical direction and the borders. The tests share no mutable state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "conditioning/conditioning.h"

namespace {

// An image whose every row holds `row`.
cv::Mat imageOfRows(int rows, const std::vector<uchar>& row) {
  cv::Mat image(rows, static_cast<int>(row.size()), CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < image.cols; ++x) image.at<uchar>(y, x) = row[x];
  return image;
}

// Returns a newly allocated image on each call, so a test may edit one copy as its expected result
// without touching the input.
cv::Mat impulse() {
  cv::Mat image = cv::Mat::zeros(5, 5, CV_8UC1);
  image.at<uchar>(2, 2) = 100;
  return image;
}

std::vector<float> rowOf(const cv::Mat& field, int y) {
  return std::vector<float>(field.ptr<float>(y), field.ptr<float>(y) + field.cols);
}
// Widens the bytes to int to match the expected rows and so that a failure prints numbers rather
// than characters.
std::vector<int> bytesOf(const cv::Mat& image, int y) {
  return std::vector<int>(image.ptr<uchar>(y), image.ptr<uchar>(y) + image.cols);
}

const double kTimeStep = 0.142857;

TEST(GradientMagnitudeMap, WorkedRows) {
  struct Case {
    const char* name;
    cv::Mat image;
    std::vector<float> everyRow;
  };
  // Values are negated central differences: in the ramp, column 1 gives -(20 - 0) / 2 = -10, while
  // column 0 has no left neighbour and gives -(10 - 0) / 2 = -5.
  const std::vector<Case> cases = {
      {"ramp: the border columns see half the slope", imageOfRows(3, {0, 10, 20, 30, 40}),
       {-5, -10, -10, -10, -5}},
      {"step", imageOfRows(4, {0, 0, 0, 100, 100, 100}), {0, 0, -50, -50, 0, 0}},
      {"constant", imageOfRows(3, {7, 7, 7, 7}), {0, 0, 0, 0}},
      {"one pixel high: no vertical derivative", imageOfRows(1, {0, 10, 20}), {-5, -10, -5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat edges = gradientMagnitudeMap(c.image);
    // The type must hold before rowOf reads the rows, because ptr<float> reinterprets the bytes
    // without converting them.
    ASSERT_EQ(edges.type(), CV_32FC1);
    ASSERT_EQ(edges.size(), c.image.size());
    for (int y = 0; y < edges.rows; ++y) EXPECT_EQ(rowOf(edges, y), c.everyRow);
  }
}

TEST(GradientMagnitudeMap, ImpulseIsSeenOnlyByItsFourNeighbours) {
  const cv::Mat edges = gradientMagnitudeMap(impulse());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // At the centre the two neighbours on each axis are equal and cancel, so the peak itself
      // reads 0; a diagonal pixel has no 100 on its own row or column.
      const bool neighbour = std::abs(x - 2) + std::abs(y - 2) == 1;
      EXPECT_EQ(edges.at<float>(y, x), neighbour ? -50.0f : 0.0f) << x << "," << y;
    }
  }
}

TEST(GradientMagnitudeMap, OnePixelWideColumn) {
  cv::Mat column = (cv::Mat_<uchar>(3, 1) << 0, 10, 20);
  const cv::Mat edges = gradientMagnitudeMap(column);
  EXPECT_EQ(edges.at<float>(0), -5.0f);
  EXPECT_EQ(edges.at<float>(1), -10.0f);
  EXPECT_EQ(edges.at<float>(2), -5.0f);
}

TEST(DiffuseImage, WorkedRows) {
  struct Case {
    const char* name;
    cv::Mat image;
    std::vector<int> everyRow;
  };
  // K matches the mean edge magnitude of the same rows above: (5 + 10 + 10 + 10 + 5) / 5 = 8 for
  // the ramp and (50 + 50) / 6 = 50/3 for the step.
  const std::vector<Case> cases = {
      // Seven passes would give 7, 10, 20, 30, 33 and nine 9, 11, 20, 29, 31.
      {"ramp, K = 8, eight passes", imageOfRows(3, {0, 10, 20, 30, 40}), {8, 11, 20, 29, 32}},
      {"step, K = 50/3", imageOfRows(4, {0, 0, 0, 100, 100, 100}), {1, 2, 4, 96, 98, 99}},
      {"one grey level (K = 0) is returned unchanged", imageOfRows(6, {90, 90, 90}), {90, 90, 90}},
      {"one pixel high", imageOfRows(1, {0, 10, 20, 30, 40}), {8, 11, 20, 29, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain cv::Mat copy would share its pixels with c.image, and the check for a changed input
    // could then never fail.
    const cv::Mat input = c.image.clone();
    const cv::Mat smoothed = diffuseImage(c.image, kTimeStep);
    ASSERT_EQ(smoothed.type(), CV_8UC1);
    ASSERT_EQ(smoothed.size(), c.image.size());
    for (int y = 0; y < smoothed.rows; ++y) EXPECT_EQ(bytesOf(smoothed, y), c.everyRow);
    EXPECT_EQ(cv::norm(input, c.image, cv::NORM_INF), 0.0) << "input changed";
  }
}

TEST(DiffuseImage, ImpulseKeepsAllButItsCentre) {
  cv::Mat expected = impulse();
  // The centre loses 4 levels, but what reaches each neighbour is too little to show in 8 bits, so
  // they stay 0.
  expected.at<uchar>(2, 2) = 96;
  EXPECT_EQ(cv::norm(diffuseImage(impulse(), kTimeStep), expected, cv::NORM_INF), 0.0);
}

TEST(DiffuseImage, TransposedInputGivesTransposedOutput) {
  // An N x 1 image behaves as its 1 x N transpose: the stencil is symmetric.
  const cv::Mat row = imageOfRows(1, {0, 10, 20, 30, 40});
  const cv::Mat column = row.t();
  const cv::Mat smoothed = diffuseImage(column, kTimeStep);
  ASSERT_EQ(smoothed.size(), column.size());
  EXPECT_EQ(cv::norm(smoothed.t(), diffuseImage(row, kTimeStep), cv::NORM_INF), 0.0);
}

TEST(DiffuseImage, SinglePixel) {
  const cv::Mat pixel(1, 1, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(diffuseImage(pixel, kTimeStep).at<uchar>(0, 0), 200);
}

}  // namespace
