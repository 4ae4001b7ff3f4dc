#pragma once

#include <vector>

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

// The region mask's steps: edge strength, threshold and closing (as a float map),
// the corners as OpenCV's goodFeaturesToTrack selects them and their dilated map,
// the union, the smallest enclosing component area painted one component after
// another, and the kept regions; and the whole mask without its closing pause, from
// the image (regionAndCornerMask) or from the corner map made first.
cv::Mat referenceEdgeStrength(const cv::Mat& edgeMap);
cv::Mat referenceClosedThresholdMap(const cv::Mat& strength, double deviation,
                                    const cv::Mat& element);
std::vector<cv::Point2f> referenceHarrisCorners(const cv::Mat& image);
cv::Mat referenceCornerMap(const cv::Mat& image, const cv::Mat& element);
cv::Mat referenceRegionUnion(const cv::Mat& closed, const cv::Mat& corners);
cv::Mat referenceEnclosingComponentArea(const cv::Mat& binary, int largestLimit);
cv::Mat referenceKeptRegions(const cv::Mat& regions, const cv::Mat& erase);
cv::Mat referenceRegionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap,
                                     const cv::Mat& contour);
cv::Mat referenceRegionMaskFromCorners(cv::Mat&& corners, const cv::Mat& edgeMap,
                                       const cv::Mat& contour);
