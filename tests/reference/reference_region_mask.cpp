#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "reference_stages.h"
#include "regions/region_mask_steps.h"

namespace {

using Boundary = std::vector<cv::Point>;

// The parameters of the mask's corner detection and threshold.
const int kMaxCorners = 100000;
const double kCornerQuality = 0.1;
const double kCornerDistance = 2.0;
const int kCornerBlockSize = 3;
const double kHarrisK = 0.04;
const int kThresholdNeighbourhood = 47;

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

struct Component {
  double area;
  int boundary;
};

}  // namespace

cv::Mat referenceEdgeStrength(const cv::Mat& edgeMap) {
  const cv::Mat magnitude = cv::abs(edgeMap);
  cv::Mat strength;
  magnitude.convertTo(strength, CV_8U);
  return strength;
}

cv::Mat referenceClosedThresholdMap(const cv::Mat& strength, double deviation,
                                    const cv::Mat& element) {
  cv::Mat threshold;
  cv::adaptiveThreshold(strength, threshold, 255.0, cv::ADAPTIVE_THRESH_MEAN_C,
                        cv::THRESH_BINARY, kThresholdNeighbourhood, -0.5 * deviation);
  cv::Mat closed;
  threshold.convertTo(closed, CV_32F);
  cv::morphologyEx(closed, closed, cv::MORPH_CLOSE, element);
  return closed;
}

std::vector<cv::Point2f> referenceHarrisCorners(const cv::Mat& image) {
  cv::Mat values;
  image.convertTo(values, CV_32F);
  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(values, corners, kMaxCorners, kCornerQuality, kCornerDistance,
                          cv::noArray(), kCornerBlockSize, true, kHarrisK);
  return corners;
}

cv::Mat referenceCornerMap(const cv::Mat& image, const cv::Mat& element) {
  cv::Mat map = cv::Mat::zeros(image.size(), CV_32FC1);
  for (const cv::Point2f& corner : referenceHarrisCorners(image)) {
    map.at<float>(static_cast<int>(corner.y), static_cast<int>(corner.x)) = 255.0f;
  }
  cv::dilate(map, map, element);
  return map;
}

cv::Mat referenceRegionUnion(const cv::Mat& closed, const cv::Mat& corners) {
  // Both maps hold only 0 and 255, so their maximum is their union.
  cv::Mat regions;
  cv::max(closed, corners, regions);
  cv::Mat regions8;
  regions.convertTo(regions8, CV_8U);
  return regions8;
}

cv::Mat referenceEnclosingComponentArea(const cv::Mat& binary, int largestLimit) {
  // The zero frame lets components that touch the image edge be traced like any other.
  cv::Mat framed;
  cv::copyMakeBorder(binary, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  std::vector<Boundary> boundaries;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(framed, boundaries, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE,
                   cv::Point(-1, -1));

  std::vector<Component> components;
  for (int i = 0; i < static_cast<int>(boundaries.size()); ++i) {
    const bool isHole = hierarchy[i][3] >= 0;
    // A single pixel's boundary has no step: it is never erased.
    const bool isSinglePixel = boundaries[i].size() == 1;
    if (isHole || isSinglePixel) continue;
    const double area = componentArea(boundaries, hierarchy, i);
    if (area <= static_cast<double>(largestLimit)) components.push_back({area, i});
  }
  // Larger components first, so that where outer boundaries nest, the smallest one
  // that encloses a pixel is painted last.
  std::stable_sort(components.begin(), components.end(),
                   [](const Component& a, const Component& b) { return a.area > b.area; });

  cv::Mat area(binary.size(), CV_32SC1, cv::Scalar(kNoEnclosingComponent));
  for (const Component& c : components) {
    // The outer boundary alone is painted, so its holes and what lies in them are
    // covered too.
    cv::drawContours(area, std::vector<Boundary>{boundaries[c.boundary]}, 0,
                     cv::Scalar(std::ceil(c.area)), cv::FILLED, cv::LINE_8);
  }
  return area;
}

cv::Mat referenceKeptRegions(const cv::Mat& regions, const cv::Mat& erase) {
  cv::Mat mask = cv::Mat::zeros(regions.size(), CV_32FC1);
  mask.setTo(255.0, (regions != 0) & (erase == 0));
  return mask;
}

cv::Mat referenceRegionMaskFromCorners(cv::Mat&& corners, const cv::Mat& edgeMap,
                                       const cv::Mat& contour) {
  const cv::Mat strength = referenceEdgeStrength(edgeMap);
  const cv::Mat closed = referenceClosedThresholdMap(strength, strengthDeviation(strength),
                                                     regionElement(edgeMap.size()));
  const cv::Mat regions = referenceRegionUnion(closed, corners);
  corners.release();
  const int limit = componentSizeLimit(contour);
  const cv::Mat erase =
      erasedComponents(referenceEnclosingComponentArea(regions, limit), limit);
  cv::Mat mask = referenceKeptRegions(regions, erase);
  cv::dilate(mask, mask, plusElement());
  return mask;
}

cv::Mat referenceRegionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap,
                                     const cv::Mat& contour) {
  return referenceRegionMaskFromCorners(referenceCornerMap(image, regionElement(image.size())),
                                        edgeMap, contour);
}
