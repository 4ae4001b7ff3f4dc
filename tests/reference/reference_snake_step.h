#pragma once

#include <opencv2/core.hpp>

// The snake step as the library first formulated it: every per-point quantity of a
// sub-iteration through OpenCV's array operations, the SVD inverse made afresh in
// every sub-iteration. The library's own step fuses that work into single passes;
// the tests hold it to this formulation bit for bit.
cv::Mat referenceSnakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                           const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                           const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                           double viscosity);
