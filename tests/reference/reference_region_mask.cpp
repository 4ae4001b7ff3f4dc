#include <opencv2/imgproc.hpp>

#include "reference_stages.h"
#include "regions/region_mask_steps.h"

cv::Mat referenceEdgeStrength(const cv::Mat& edgeMap) {
  const cv::Mat magnitude = cv::abs(edgeMap);
  cv::Mat strength;
  magnitude.convertTo(strength, CV_8U);
  return strength;
}

cv::Mat referenceRegionUnion(const cv::Mat& closed, const cv::Mat& corners) {
  // Both maps hold only 0 and 255, so their maximum is their union.
  cv::Mat regions;
  cv::max(closed, corners, regions);
  cv::Mat regions8;
  regions.convertTo(regions8, CV_8U);
  return regions8;
}

cv::Mat referenceKeptRegions(const cv::Mat& regions, const cv::Mat& erase) {
  cv::Mat mask = cv::Mat::zeros(regions.size(), CV_32FC1);
  mask.setTo(255.0, (regions != 0) & (erase == 0));
  return mask;
}

cv::Mat referenceRegionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap,
                                     const cv::Mat& contour) {
  const cv::Mat strength = referenceEdgeStrength(edgeMap);
  const double deviation = strengthDeviation(strength);
  const cv::Mat element = regionElement(image.size());
  const cv::Mat closed = closedThresholdMap(strength, deviation, element);
  const cv::Mat corners = cornerMap(image, element);
  const cv::Mat regions = referenceRegionUnion(closed, corners);
  const cv::Mat erase = smallComponentMap(regions, componentSizeLimit(contour));
  cv::Mat mask = referenceKeptRegions(regions, erase);
  cv::dilate(mask, mask, plusElement());
  return mask;
}
