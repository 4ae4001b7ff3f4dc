#include "entry/import.h"

cv::Mat importImage(const int32_t* values, int32_t rows, int32_t cols) {
  cv::Mat image(rows, cols, CV_8UC1);
  for (int32_t x = 0; x < cols; ++x) {
    const int32_t* column = values + static_cast<int64_t>(x) * rows;
    for (int32_t y = 0; y < rows; ++y) {
      image.at<uint8_t>(y, x) = static_cast<uint8_t>(column[y] & 0xff);
    }
  }
  return image;
}

std::vector<cv::Point> importSeeds(const int32_t* seeds, int32_t seedCount) {
  std::vector<cv::Point> points(seedCount);
  for (int64_t i = 0; i < seedCount; ++i) points[i] = {seeds[2 * i], seeds[2 * i + 1]};
  return points;
}
