#include "regions/regions.h"

namespace {

// One value where the mask is set (any value but 0, NaN included), another where it
// is clear.
cv::Mat mapByMask(const cv::Mat& mask, double whereSet, double whereClear) {
  const auto set = static_cast<float>(whereSet);
  const auto clear = static_cast<float>(whereClear);
  cv::Mat map(mask.size(), CV_32FC1);
  for (int i = 0; i < mask.rows; ++i) {
    const float* in = mask.ptr<float>(i);
    float* out = map.ptr<float>(i);
    for (int j = 0; j < mask.cols; ++j) out[j] = in[j] != 0.0f ? set : clear;
  }
  return map;
}

}  // namespace

cv::Mat makeInternalWeightMap(const cv::Mat& mask) { return mapByMask(mask, 0.2, 1.0); }

cv::Mat makeExternalWeightMap(const cv::Mat& mask) { return mapByMask(mask, 1.0, 0.8); }

cv::Mat makePressureMap(const cv::Mat& mask, double pressure, int orientation) {
  return mapByMask(mask, -orientation * 0.05, -orientation * pressure);
}
