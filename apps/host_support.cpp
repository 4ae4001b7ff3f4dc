#include "host_support.h"

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "snake.h"

std::vector<int32_t> columnMajorValues(const cv::Mat& grey) {
  std::vector<int32_t> values(static_cast<size_t>(grey.rows) * grey.cols);
  for (int x = 0; x < grey.cols; ++x)
    for (int y = 0; y < grey.rows; ++y)
      values[static_cast<size_t>(x) * grey.rows + y] = grey.at<uchar>(y, x);
  return values;
}

std::vector<int32_t> seedPairs(const std::vector<cv::Point>& seeds) {
  std::vector<int32_t> pairs;
  for (const auto& p : seeds) pairs.insert(pairs.end(), {p.x, p.y});
  return pairs;
}

cv::Mat contourMask(const std::vector<int32_t>& result, int rows, int cols) {
  cv::Mat mask(rows, cols, CV_8UC1);
  for (int x = 0; x < cols; ++x)
    for (int y = 0; y < rows; ++y)
      mask.at<uchar>(y, x) = result[(static_cast<size_t>(x) * rows + y) * 3 + 2] ? 255 : 0;
  return mask;
}

cv::Mat filledRegion(const cv::Mat& contour) {
  cv::Mat region = contour.clone();
  if (snakeFillRegion(region.rows, region.cols, region.ptr<uint8_t>(), 255) != SNAKE_REFUSAL_NONE)
    throw std::runtime_error("libsnake could not fill the region");
  return region;
}

cv::Mat readGreyImage(const std::string& path) {
  cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) throw std::runtime_error("cannot read image " + path);
  return grey;
}

cv::Mat segmentImage(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                     double pressure) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  const std::vector<int32_t> pairs = seedPairs(seeds);
  std::vector<int32_t> result(values.size() * 3);
  mainSnake(values.data(), grey.rows, grey.cols, pairs.data(),
            static_cast<int32_t>(seeds.size()), result.data(), spacing, pressure);
  return contourMask(result, grey.rows, grey.cols);
}
