/*
 * Holds each map's pair of numbers in one place, parameterValues, and paints a float map from a
 * pair by testing the mask pixel by pixel, so maps and single-pixel reads through MaskedValue::at
 * agree.
 */
#include "regions/regions.h"

namespace {

MaskedValue maskedValue(double whereSet, double whereClear) {
  return {static_cast<float>(whereSet), static_cast<float>(whereClear)};
}

// One value where the mask is set (any value but 0, NaN included), another where it
// is clear.
cv::Mat mapByMask(const cv::Mat& mask, MaskedValue value) {
  cv::Mat map(mask.size(), CV_32FC1);
  for (int i = 0; i < mask.rows; ++i) {
    const float* in = mask.ptr<float>(i);
    float* out = map.ptr<float>(i);
    for (int j = 0; j < mask.cols; ++j) out[j] = value.at(in[j] != 0.0f);
  }
  return map;
}

}  // namespace

ParameterValues parameterValues(double pressure, int orientation) {
  // With orientation -1 and pressure 2.0 the last pair is 0.05 and 2.0; orientation 1 flips both
  // signs.
  return {maskedValue(0.2, 1.0), maskedValue(1.0, 0.8),
          maskedValue(-orientation * 0.05, -orientation * pressure)};
}

cv::Mat makeInternalWeightMap(const cv::Mat& mask) {
  // The arguments 0.0 and 1 feed only the pressure pair, which is not read here.
  return mapByMask(mask, parameterValues(0.0, 1).internalWeight);
}

cv::Mat makeExternalWeightMap(const cv::Mat& mask) {
  return mapByMask(mask, parameterValues(0.0, 1).externalWeight);
}

cv::Mat makePressureMap(const cv::Mat& mask, double pressure, int orientation) {
  return mapByMask(mask, parameterValues(pressure, orientation).pressure);
}
