#include <vector>

#include <opencv2/imgproc.hpp>

#include "regions/region_mask_steps.h"

namespace {

using Boundary = std::vector<cv::Point>;

const double kLimitDivisor = 6.0;

// Area of the outer boundary polygon less the areas of its holes' boundary polygons.
// With two-level retrieval the children of an outer boundary are exactly its holes.
double componentArea(const std::vector<Boundary>& boundaries,
                     const std::vector<cv::Vec4i>& hierarchy, int outer) {
  double area = cv::contourArea(boundaries[outer]);
  for (int hole = hierarchy[outer][2]; hole >= 0; hole = hierarchy[hole][0]) {
    area -= cv::contourArea(boundaries[hole]);
  }
  return area;
}

}  // namespace

int componentSizeLimit(const cv::Mat& contour) {
  Boundary pixels;
  for (int i = 0; i < contour.rows; ++i) {
    pixels.emplace_back(static_cast<int>(contour.at<float>(i, 0)),
                        static_cast<int>(contour.at<float>(i, 1)));
  }
  // Fewer than three points enclose nothing, and the shoelace sum gives 0 for them.
  return static_cast<int>(cv::contourArea(pixels) / kLimitDivisor);
}

cv::Mat smallComponentMap(const cv::Mat& binary, int limit) {
  // The zero frame lets components that touch the image edge be traced like any other.
  cv::Mat framed;
  cv::copyMakeBorder(binary, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  std::vector<Boundary> boundaries;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(framed, boundaries, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE,
                   cv::Point(-1, -1));

  cv::Mat erase = cv::Mat::zeros(binary.size(), CV_8UC1);
  for (int i = 0; i < static_cast<int>(boundaries.size()); ++i) {
    const bool isHole = hierarchy[i][3] >= 0;
    // A single pixel's boundary has no step, so there is nothing to fill.
    const bool isSinglePixel = boundaries[i].size() == 1;
    if (isHole || isSinglePixel) continue;
    if (componentArea(boundaries, hierarchy, i) <= static_cast<double>(limit)) {
      // The outer boundary alone, so its holes and what lies in them are painted too.
      // It is handed over by itself: OpenCV's drawing prepares every contour it is
      // given, which made the erasing quadratic in the number of components.
      cv::drawContours(erase, std::vector<Boundary>{boundaries[i]}, 0, cv::Scalar(255),
                       cv::FILLED, cv::LINE_8);
    }
  }
  return erase;
}
