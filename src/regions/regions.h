#pragma once

#include <opencv2/core.hpp>

// The mask of pixels where the contour is to be flexible and follow the image
// closely: regions whose edge strength stands out locally and neighbourhoods of
// corners, without the pieces smaller than a sixth of the area the contour encloses.
// CV_32FC1 of the image's size holding exactly 0 or 255. The stage ends with a pause
// of 100 ms, on which nothing depends, unless `pause` is false.
cv::Mat buildRegionMask(const cv::Mat& image, const cv::Mat& edgeMap, const cv::Mat& contour,
                        bool pause = true);

// The same mask in two parts. The corner map depends on the image alone and its
// detector needs the most memory of a call, so a caller can make it before the edge
// map is held; `corners` is released once it has been used.
cv::Mat buildCornerMap(const cv::Mat& image);
cv::Mat buildRegionMaskFromCorners(cv::Mat&& corners, const cv::Mat& edgeMap, const cv::Mat& contour,
                        bool pause);

// Elasticity or rigidity per pixel: 0.2 where the mask is set, 1.0 elsewhere.
cv::Mat makeInternalWeightMap(const cv::Mat& mask);

// Image-force weight per pixel: 1.0 where the mask is set, 0.8 elsewhere.
cv::Mat makeExternalWeightMap(const cv::Mat& mask);

// Balloon pressure per pixel, signed by the seed orientation so that a positive
// pressure pushes outward: -orientation * 0.05 where the mask is set,
// -orientation * pressure elsewhere.
cv::Mat makePressureMap(const cv::Mat& mask, double pressure, int orientation);
