#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "image_sweep.h"

// The mask of pixels where the contour is to be flexible and follow the image
// closely: regions whose edge strength stands out locally and neighbourhoods of
// corners, without the pieces smaller than a sixth of the area the contour encloses.
// CV_32FC1 of the image's size holding exactly 0 or 255. The stage ends with a pause
// of 100 ms, on which nothing depends, unless `pause` is false.
cv::Mat buildRegionMask(const cv::Mat& image, const cv::Mat& edgeMap, const cv::Mat& contour,
                        bool pause = true);

// The image's corners (harrisCorners, see region_mask_steps.h). They depend on the
// image alone, and their detector holds three fields of the image while it works, so
// a caller finds them before it makes the edge map.
std::vector<cv::Point> buildCorners(const cv::Mat& image);

// The 100 ms pause that closes buildRegionMask.
void holdClosingPause();

// What the mask takes from the image alone, for an image segmented more than once:
// the regions of strong edges united with the corner neighbourhoods (CV_8UC1, 0 or
// 255), and at every pixel the smallest area of a component whose outer boundary
// encloses it (CV_32SC1). A contour decides only which components are too small.
// Their tracing ends on one thread, while the pool's others sweep `meanwhile`.
struct RegionCues {
  cv::Mat regions, enclosingArea;
};
RegionCues buildRegionCues(const std::vector<cv::Point>& corners, const cv::Mat& edgeMap,
                           const RowSweep& meanwhile = {});

// buildRegionMask's mask of a contour, from the image's cues, without the pause.
cv::Mat regionMaskFromCues(const RegionCues& cues, const cv::Mat& contour);

// Whether that mask is set at one pixel, without making it; `limit` is the contour's
// componentSizeLimit (see region_mask_steps.h).
bool regionMaskSetAt(const RegionCues& cues, int limit, int row, int column);

// Elasticity or rigidity per pixel: 0.2 where the mask is set, 1.0 elsewhere.
cv::Mat makeInternalWeightMap(const cv::Mat& mask);

// Image-force weight per pixel: 1.0 where the mask is set, 0.8 elsewhere.
cv::Mat makeExternalWeightMap(const cv::Mat& mask);

// Balloon pressure per pixel, signed by the seed orientation so that a positive
// pressure pushes outward: -orientation * 0.05 where the mask is set,
// -orientation * pressure elsewhere.
cv::Mat makePressureMap(const cv::Mat& mask, double pressure, int orientation);

// The two values of each map above, where the mask is set and where it is clear, as
// the maps store them: for reading the weights of single pixels without the maps.
struct MaskedValue {
  float set, clear;
  float at(bool maskSet) const { return maskSet ? set : clear; }
};
struct ParameterValues {
  MaskedValue internalWeight, externalWeight, pressure;
};
ParameterValues parameterValues(double pressure, int orientation);
