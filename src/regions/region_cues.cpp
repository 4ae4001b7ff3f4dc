#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_sweep.h"
#include "regions/region_mask_steps.h"

namespace {

const double kSetValue = 255.0;
const int kThresholdNeighbourhood = 47;
const int kThresholdBandRows = 64;
const double kLargeImagePixels = 160000.0;

cv::Mat ellipticalElement(int side) {
  return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side));
}

}  // namespace

cv::Mat edgeStrength(const cv::Mat& edgeMap) {
  cv::Mat strength(edgeMap.size(), CV_8UC1);
  forEachRow(edgeMap.rows, [&](int y) {
    const float* in = edgeMap.ptr<float>(y);
    uchar* out = strength.ptr<uchar>(y);
    for (int x = 0; x < edgeMap.cols; ++x) out[x] = cv::saturate_cast<uchar>(std::abs(in[x]));
  });
  return strength;
}

double strengthDeviation(const cv::Mat& strength) {
  // Integer sums, exact in any order: each band of rows sums its own.
  const int bandRows = 64;
  std::vector<uint64_t> sums((strength.rows + bandRows - 1) / bandRows);
  std::vector<uint64_t> sumsOfSquares(sums.size());
  forEachBand(strength.rows, bandRows, [&](int y0, int y1) {
    uint64_t sum = 0, sumOfSquares = 0;
    for (int y = y0; y < y1; ++y) {
      const uchar* row = strength.ptr<uchar>(y);
      for (int x = 0; x < strength.cols; ++x) {
        sum += row[x];
        sumOfSquares += static_cast<uint64_t>(row[x]) * row[x];
      }
    }
    sums[y0 / bandRows] = sum;
    sumsOfSquares[y0 / bandRows] = sumOfSquares;
  });
  uint64_t sum = 0, sumOfSquares = 0;
  for (size_t i = 0; i < sums.size(); ++i) {
    sum += sums[i];
    sumOfSquares += sumsOfSquares[i];
  }
  // n^2 times the variance, exact (it outgrows 64 bits from about 16.8 million pixels).
  const auto count = static_cast<unsigned __int128>(strength.total());
  const unsigned __int128 scaledVariance =
      count * sumOfSquares - static_cast<unsigned __int128>(sum) * sum;
  return std::sqrt(static_cast<double>(scaledVariance)) / static_cast<double>(strength.total());
}

cv::Mat regionElement(cv::Size imageSize) {
  const double pixels = static_cast<double>(imageSize.width) * imageSize.height;
  return ellipticalElement(pixels < kLargeImagePixels ? 3 : 5);
}

cv::Mat plusElement() { return ellipticalElement(3); }

cv::Mat closedThresholdRegions(const cv::Mat& strength, double deviation, const cv::Mat& element) {
  // cv::adaptiveThreshold (mean of 47 x 47, replicated edges, a margin of half the
  // deviation) in bands of rows: each band's means read the rows around it, OpenCV's
  // integer window sums are exact wherever a band starts, and the image's edge rows
  // are replicated as adaptiveThreshold replicates them. Like it, the window is one
  // row or column high on an image of one.
  const cv::Size window(strength.cols == 1 ? 1 : kThresholdNeighbourhood,
                        strength.rows == 1 ? 1 : kThresholdNeighbourhood);
  // Set where the strength exceeds its mean by more than this.
  const int margin = -cvCeil(-0.5 * deviation);
  cv::Mat regions(strength.size(), CV_8UC1);
  forEachBand(strength.rows, kThresholdBandRows, [&](int y0, int y1) {
    cv::Mat mean;
    cv::boxFilter(strength.rowRange(y0, y1), mean, CV_8U, window, cv::Point(-1, -1), true,
                  cv::BORDER_REPLICATE);
    for (int y = y0; y < y1; ++y) {
      const uchar* s = strength.ptr<uchar>(y);
      const uchar* m = mean.ptr<uchar>(y - y0);
      uchar* out = regions.ptr<uchar>(y);
      for (int x = 0; x < strength.cols; ++x) out[x] = s[x] - m[x] > margin ? 255 : 0;
    }
  });
  cv::morphologyEx(regions, regions, cv::MORPH_CLOSE, element);
  return regions;
}

cv::Mat closedThresholdMap(const cv::Mat& strength, double deviation, const cv::Mat& element) {
  cv::Mat closed;
  closedThresholdRegions(strength, deviation, element).convertTo(closed, CV_32F);
  return closed;
}

void stampPoints(const std::vector<cv::Point>& points, const cv::Mat& element, cv::Mat& map,
                 double value) {
  // The dilation reads the source at p + offset - anchor for every set offset of the
  // element, so a point reaches the pixels p + anchor - offset.
  const cv::Point anchor(element.cols / 2, element.rows / 2);
  const cv::Rect inside(0, 0, map.cols, map.rows);
  const cv::Mat one(1, 1, map.type(), cv::Scalar(value));
  for (const cv::Point& p : points)
    for (int i = 0; i < element.rows; ++i)
      for (int j = 0; j < element.cols; ++j) {
        const cv::Point at = p + anchor - cv::Point(j, i);
        if (element.at<uchar>(i, j) != 0 && inside.contains(at)) {
          std::memcpy(map.ptr(at.y, at.x), one.data, map.elemSize());
        }
      }
}

cv::Mat cornerMap(const cv::Mat& image, const cv::Mat& element) {
  cv::Mat map = cv::Mat::zeros(image.size(), CV_32FC1);
  stampPoints(harrisCorners(image), element, map, kSetValue);
  return map;
}
