#include "entry/contour_warnings.h"

#include <cmath>

#include "snake.h"

namespace {

const double kMostPoints = 0.5;
const double kWholeImage = 0.9;
// Below these the inside and outside of a contour hardly differ, or it lies on hardly
// any edge; above that share of the start contour's area it stayed at the seeds. Set
// where they flag none of the good outlines of the quality benchmark.
const double kLeastSeparation = 0.1;
const double kLeastEdgeStrength = 5.0;
const double kMostOfTheStart = 0.8;

bool onBorder(float x, float y, int rows, int cols) {
  return x <= 0.0f || y <= 0.0f || x >= static_cast<float>(cols - 1) ||
         y >= static_cast<float>(rows - 1);
}

// The area the closed polygon encloses (shoelace, in double precision).
double enclosedArea(const cv::Mat& contour) {
  double twice = 0.0;
  for (int i = 0, n = contour.rows; i < n; ++i) {
    const int j = (i + 1) % n;
    twice += static_cast<double>(contour.at<float>(i, 0)) * contour.at<float>(j, 1) -
             static_cast<double>(contour.at<float>(j, 0)) * contour.at<float>(i, 1);
  }
  return std::fabs(twice) / 2.0;
}

}  // namespace

int32_t contourWarnings(const cv::Mat& contour, const std::vector<cv::Point>& seeds, int rows,
                        int cols) {
  int32_t warnings = 0;
  int bordering = 0;
  for (int i = 0; i < contour.rows; ++i)
    bordering += onBorder(contour.at<float>(i, 0), contour.at<float>(i, 1), rows, cols);
  if (contour.rows > 0 && bordering > kMostPoints * contour.rows) warnings |= SNAKE_WARNING_ON_BORDER;
  // The pixel grid's box from the first to the last pixel centre, which is what a
  // contour clipped to the image can enclose at most.
  const double box = static_cast<double>(cols - 1) * (rows - 1);
  if (box > 0 && enclosedArea(contour) > kWholeImage * box) warnings |= SNAKE_WARNING_WHOLE_IMAGE;
  int outside = 0;
  for (const cv::Point& seed : seeds)
    outside += seed.x < 0 || seed.y < 0 || seed.x >= cols || seed.y >= rows;
  if (outside > kMostPoints * seeds.size()) warnings |= SNAKE_WARNING_SEEDS_OUTSIDE;
  return warnings;
}

int32_t doubtWarnings(const cv::Mat& contour, double separation, double edgeStrength,
                      const cv::Mat& startContour) {
  int32_t warnings = 0;
  if (separation < kLeastSeparation) warnings |= SNAKE_WARNING_NO_SEPARATION;
  if (edgeStrength < kLeastEdgeStrength) warnings |= SNAKE_WARNING_WEAK_EDGE;
  const double start = enclosedArea(startContour);
  if (start > 0 && enclosedArea(contour) > kMostOfTheStart * start) warnings |= SNAKE_WARNING_AT_SEEDS;
  return warnings;
}
