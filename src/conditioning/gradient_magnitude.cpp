#include "conditioning/conditioning.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

cv::Mat gradientMagnitudeMap(const cv::Mat& source) {
  cv::Mat image;
  source.convertTo(image, CV_32F);

  // Aperture 1: the plain central difference (-1, 0, +1), no smoothing across it.
  cv::Mat dx, dy;
  cv::Sobel(image, dx, CV_32F, 1, 0, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::Sobel(image, dy, CV_32F, 0, 1, 1, 1.0, 0.0, cv::BORDER_REPLICATE);

  const cv::Mat twos(image.size(), CV_32FC1, cv::Scalar(2.0));
  cv::Mat gx, gy;
  cv::divide(dx, twos, gx);
  cv::divide(dy, twos, gy);
  cv::pow(gx, 2.0, gx);
  cv::pow(gy, 2.0, gy);
  cv::Mat squared;
  cv::add(gx, gy, squared);

  cv::Mat edgeMap(image.size(), CV_32FC1);
  for (int y = 0; y < edgeMap.rows; ++y) {
    const float* s = squared.ptr<float>(y);
    float* out = edgeMap.ptr<float>(y);
    for (int x = 0; x < edgeMap.cols; ++x) {
      out[x] = static_cast<float>(-std::sqrt(static_cast<double>(s[x])));
    }
  }
  return edgeMap;
}
