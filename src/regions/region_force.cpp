/*
 * Measures how differently an image feature is distributed over two sets of pixels. Masked pixels
 * are counted into a 256-bin histogram, smoothed and normalised, and two such histograms become
 * either a log ratio per value or a single separation number. For a contour, its box is grown into
 * a window, the polygon is filled there, and distances to the outline cut a ring inside and a band
 * outside, which are then compared. No state is kept between calls.
 */
#include "regions/region_force.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

const double kLevelSigma = 1.0;
const double kGrainSigma = 2.0;
const double kGrainScale = 2.0;
// Histograms are smoothed over this many values (a Gaussian's sigma), so that a few
// hundred pixels give a usable density.
const double kValueSigma = 8.0;
// A share below this counts as this: a value one side lacks is telling, not certain.
const double kShareFloor = 1e-4;
const double kRingShare = 0.1;
const double kLeastRing = 3.0;

using Shares = std::array<double, kFeatureValues>;

// Walks the feature's rows and columns, so the mask must be 8-bit and at least as large; the
// shares stay raw counts until smoothedShares.
Shares counts(const cv::Mat& feature, const cv::Mat& mask) {
  Shares counted{};
  for (int y = 0; y < feature.rows; ++y) {
    const uchar* value = feature.ptr<uchar>(y);
    const uchar* counting = mask.ptr<uchar>(y);
    for (int x = 0; x < feature.cols; ++x)
      if (counting[x] != 0) counted[value[x]] += 1.0;
  }
  return counted;
}

// The counts smoothed over the values and normalised to sum 1 (all 0 when there are
// none); beyond either end the values reflect back, so no share is lost there.
Shares smoothedShares(const Shares& counted) {
  // Three sigmas of 8 give a radius of 24, hence 49 weights. They are left unnormalised, since
  // dividing by the total below cancels their scale.
  const int radius = static_cast<int>(std::ceil(3.0 * kValueSigma));
  std::vector<double> kernel(2 * radius + 1);
  for (int k = -radius; k <= radius; ++k)
    kernel[k + radius] = std::exp(-0.5 * k * k / (kValueSigma * kValueSigma));
  Shares shares{};
  double total = 0.0;
  for (int value = 0; value < kFeatureValues; ++value) {
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
      int source = value + k;
      // Reflection repeats the end bin: -1 reads 0, -2 reads 1, and 256 reads 255. One reflection
      // is enough because the radius is far below 256.
      if (source < 0) source = -source - 1;
      if (source >= kFeatureValues) source = 2 * kFeatureValues - source - 1;
      sum += kernel[k + radius] * counted[source];
    }
    shares[value] = sum;
    total += sum;
  }
  // An empty mask has total 0; skipping the division leaves zeros instead of NaN, and
  // featureSeparation recognises them.
  if (total > 0)
    for (double& share : shares) share /= total;
  return shares;
}

Shares sharesOver(const cv::Mat& feature, const cv::Mat& mask) {
  return smoothedShares(counts(feature, mask));
}

}  // namespace

cv::Mat buildLevelFeature(const cv::Mat& image) {
  cv::Mat level;
  cv::GaussianBlur(image, level, cv::Size(), kLevelSigma, kLevelSigma, cv::BORDER_REPLICATE);
  return level;
}

cv::Mat buildGrainFeature(const cv::Mat& image) {
  cv::Mat values, mean, meanOfSquares;
  // Squares reach 65025, so the blurring is done in float rather than in 8 bits.
  image.convertTo(values, CV_32F);
  cv::GaussianBlur(values, mean, cv::Size(), kGrainSigma, kGrainSigma, cv::BORDER_REPLICATE);
  cv::GaussianBlur(values.mul(values), meanOfSquares, cv::Size(), kGrainSigma, kGrainSigma,
                   cv::BORDER_REPLICATE);
  cv::Mat deviation;
  // Variance is the mean of squares less the squared mean. Rounding can take it just below 0 on
  // flat areas, where the root would be NaN.
  cv::sqrt(cv::max(meanOfSquares - mean.mul(mean), 0.0), deviation);
  cv::Mat grain;
  deviation.convertTo(grain, CV_8U, kGrainScale);
  return grain;
}

RegionFeatures buildRegionFeatures(const cv::Mat& image) {
  return {buildLevelFeature(image), buildGrainFeature(image)};
}

std::array<float, kFeatureValues> featureRatios(const cv::Mat& feature, const cv::Mat& object,
                                                const cv::Mat& background, double unknownShare) {
  const Shares inObject = sharesOver(feature, object);
  const Shares inBackground = sharesOver(feature, background);
  // With unknownShare 0.256 each value gets 0.001, so one absent from both masks scores log(0.0001
  // / 0.0011), about -2.4; with 0 it scores 0.
  const double unknown = unknownShare / kFeatureValues;
  std::array<float, kFeatureValues> ratios{};
  for (int value = 0; value < kFeatureValues; ++value) {
    ratios[value] = static_cast<float>(std::log((inObject[value] + kShareFloor) /
                                                (inBackground[value] + unknown + kShareFloor)));
  }
  return ratios;
}

double featureSeparation(const cv::Mat& feature, const cv::Mat& first, const cv::Mat& second) {
  const Shares a = sharesOver(feature, first);
  const Shares b = sharesOver(feature, second);
  double coefficient = 0.0, totalA = 0.0, totalB = 0.0;
  for (int value = 0; value < kFeatureValues; ++value) {
    // Identical histograms sum to 1 here, disjoint ones to 0.
    coefficient += std::sqrt(a[value] * b[value]);
    totalA += a[value];
    totalB += b[value];
  }
  // An empty side also gives coefficient 0, which would otherwise read as fully separated.
  if (totalA == 0.0 || totalB == 0.0) return 0.0;
  return std::max(0.0, 1.0 - coefficient);
}

cv::Rect contourBox(const cv::Mat& contour) {
  cv::Mat points;
  contour.reshape(2).convertTo(points, CV_32SC2);  // truncates, as pixel lookups do
  return cv::boundingRect(points);
}

// A 10 x 10 box at (5, 5) with margin 12 becomes 34 x 34 at (-7, -7), then 27 x 27 at (0, 0) once
// clipped. A box wholly outside gives an empty rectangle.
cv::Rect grownWithin(cv::Rect box, int margin, cv::Size size) {
  return cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin,
                  box.height + 2 * margin) &
         cv::Rect(cv::Point(0, 0), size);
}

cv::Mat contourInside(const cv::Mat& contour, cv::Rect window) {
  cv::Mat inside = cv::Mat::zeros(window.size(), CV_8UC1);
  if (contour.rows == 0) return inside;
  std::vector<std::vector<cv::Point>> polygon(1);
  polygon[0].reserve(contour.rows);
  for (int i = 0; i < contour.rows; ++i) {
    // Points are cut to whole pixels in image coordinates, then shifted: x 10.7 in a window
    // starting at 4 lands on 6.
    polygon[0].emplace_back(static_cast<int>(contour.at<float>(i, 0)) - window.x,
                            static_cast<int>(contour.at<float>(i, 1)) - window.y);
  }
  cv::fillPoly(inside, polygon, cv::Scalar(255));
  cv::polylines(inside, polygon, true, cv::Scalar(255));
  return inside;
}

cv::Mat distanceToClear(const cv::Mat& mask, bool setBeyond) {
  cv::Mat framed;
  // The one-pixel frame stands for everything beyond the mask: clear, it is itself a target for
  // the distances; set, only clear pixels of the mask are. It is cropped off again below.
  cv::copyMakeBorder(mask, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT,
                     cv::Scalar(setBeyond ? 255 : 0));
  cv::Mat depth;
  cv::distanceTransform(framed, depth, cv::DIST_L2, cv::DIST_MASK_5);
  return depth(cv::Rect(1, 1, mask.cols, mask.rows)).clone();
}

double contourSeparation(const cv::Mat& feature, const cv::Mat& contour) {
  // Fewer than three points enclose no area.
  if (contour.rows < 3) return 0.0;
  const cv::Rect box = contourBox(contour);
  // A 100 x 40 box gives width 10 and margin 12, so the band fits in the window except where the
  // image ends.
  const double width = std::max(kLeastRing, kRingShare * std::max(box.width, box.height));
  const cv::Rect window = grownWithin(box, static_cast<int>(width) + 2, feature.size());
  const cv::Mat inside = contourInside(contour, window);
  // Clear pixels have distance 0 and pass the width test too, so the mask is applied again. The
  // image's edge counts as clear here but not for the band, which therefore follows the contour
  // alone.
  const cv::Mat ring = (distanceToClear(inside, false) <= width) & inside;
  const cv::Mat band = (distanceToClear(~inside, true) <= width) & ~inside;
  return featureSeparation(feature(window), ring, band);
}
