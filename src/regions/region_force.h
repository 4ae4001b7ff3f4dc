#pragma once

#include <array>
#include <cstddef>

#include <opencv2/core.hpp>

// The statistics of the region force: how much a pixel looks like the object rather
// than its surroundings, from the histograms of two image features over a part taken
// for the object and a part taken for the background, as region-competition models
// compare them.

// The two 8-bit features of an image (CV_8UC1 of its size): the grey level smoothed
// at 1 px, so that single noisy pixels do not decide, and the grain of a texture, the
// local standard deviation at 2 px doubled (0 .. 127.5 spread over the 8 bits).
struct RegionFeatures {
  cv::Mat level, grain;
};
RegionFeatures buildRegionFeatures(const cv::Mat& image);

// Each feature alone: the grey level is cheap and every segmentation's separation
// counts it; the grain costs some float fields of blurring, which only the region
// force needs.
cv::Mat buildLevelFeature(const cv::Mat& image);
cv::Mat buildGrainFeature(const cv::Mat& image);

// The number of values an 8-bit feature takes.
constexpr int kFeatureValues = 256;

// Per value of one feature, the log ratio of its share among the pixels of `object`
// to its share among those of `background` (masks of the feature's size, nonzero where
// counted), each histogram smoothed over 8 values. A value seen in neither speaks for
// neither; `unknownShare` of the background's histogram is spread evenly over all
// values, so that a value the background lacks and the object hardly has (a halo, a
// neighbour) speaks for the background.
std::array<float, kFeatureValues> featureRatios(const cv::Mat& feature, const cv::Mat& object,
                                                const cv::Mat& background, double unknownShare);

// How far apart the histograms of a feature over two masks are: 1 minus their
// Bhattacharyya coefficient, each smoothed as above (0 the same, 1 disjoint; 0 when
// either mask is empty).
double featureSeparation(const cv::Mat& feature, const cv::Mat& first, const cv::Mat& second);

// The box of a contour's points truncated to pixels, and a box grown by `margin` on
// every side within an image of `size`.
cv::Rect contourBox(const cv::Mat& contour);
cv::Rect grownWithin(cv::Rect box, int margin, cv::Size size);

// The pixels of `window` (a rectangle of the image) on and inside the closed contour,
// whose points are in image coordinates: CV_8UC1 of the window's size, 255 there.
cv::Mat contourInside(const cv::Mat& contour, cv::Rect window);

// The distance of every pixel set in the 8-bit `mask` to the nearest pixel that is
// clear (CV_32FC1, 0 where the mask is clear); the pixels beyond the mask's edge count
// as set when `setBeyond`, as clear otherwise.
cv::Mat distanceToClear(const cv::Mat& mask, bool setBeyond);

// How far apart the values of a feature just inside and just outside a closed contour
// are: featureSeparation of a ring inside it and a band outside it, each a tenth of
// the larger side of the contour's box wide (at least 3 px). Near 1 where the contour
// parts two unlike regions, near 0 where it runs through one.
double contourSeparation(const cv::Mat& feature, const cv::Mat& contour);
