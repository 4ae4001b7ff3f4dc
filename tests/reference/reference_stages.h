#pragma once

#include <opencv2/core.hpp>

// The image stages in their first formulation, kept as the reference for the fused
// ones: the same results, bit for bit, made with one whole-image OpenCV operation
// per step, and with fields for the constants.

// diffuseImage, and its float working field after the last pass.
cv::Mat referenceDiffuseImage(const cv::Mat& source, double timeStep);
cv::Mat referenceDiffusedIntensity(const cv::Mat& source, double timeStep);

// gradientMagnitudeMap and buildForceField.
cv::Mat referenceGradientMagnitudeMap(const cv::Mat& source);
void referenceBuildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY);

// The region mask's element-wise steps (edgeStrength, regionUnion, keptRegions)
// and the whole mask without its closing pause (regionAndCornerMask).
cv::Mat referenceEdgeStrength(const cv::Mat& edgeMap);
cv::Mat referenceRegionUnion(const cv::Mat& closed, const cv::Mat& corners);
cv::Mat referenceKeptRegions(const cv::Mat& regions, const cv::Mat& erase);
cv::Mat referenceRegionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap,
                                     const cv::Mat& contour);
