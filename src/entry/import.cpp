#include "entry/import.h"

#include <algorithm>

namespace {

// Rows of the image taken together: the caller's columns are read a short run at a
// time and the rows written a pixel at a time, which stay in cache for a band this tall.
const int kBandRows = 64;

}  // namespace

cv::Mat importImage(const int32_t* values, int32_t rows, int32_t cols) {
  cv::Mat image(rows, cols, CV_8UC1);
  const int bands = (rows + kBandRows - 1) / kBandRows;
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      const int32_t top = band * kBandRows, bottom = std::min(rows, top + kBandRows);
      for (int32_t x = 0; x < cols; ++x) {
        const int32_t* column = values + static_cast<int64_t>(x) * rows;
        for (int32_t y = top; y < bottom; ++y) {
          image.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(column[y] & 0xff);
        }
      }
    }
  });
  return image;
}

std::vector<cv::Point> importSeeds(const int32_t* seeds, int32_t seedCount) {
  std::vector<cv::Point> points(seedCount);
  for (int64_t i = 0; i < seedCount; ++i) points[i] = {seeds[2 * i], seeds[2 * i + 1]};
  return points;
}
