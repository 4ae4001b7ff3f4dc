#include <cmath>

#include <opencv2/imgproc.hpp>

#include "evolution/evolution.h"

void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
  cv::Mat gx, gy;
  cv::Sobel(edgeMap, gx, CV_32F, 1, 0, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::Sobel(edgeMap, gy, CV_32F, 0, 1, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::Mat hx, hy;
  cv::divide(gx, cv::Scalar(2.0), hx);
  cv::divide(gy, cv::Scalar(2.0), hy);

  cv::Mat squaredX, squaredY, squared;
  cv::pow(hx, 2.0, squaredX);
  cv::pow(hy, 2.0, squaredY);
  cv::add(squaredX, squaredY, squared);
  // The offset keeps the quotient finite, and 0, where the edge map is flat.
  cv::Mat magnitude(squared.size(), CV_32FC1);
  for (int y = 0; y < squared.rows; ++y) {
    const float* s = squared.ptr<float>(y);
    float* m = magnitude.ptr<float>(y);
    for (int x = 0; x < squared.cols; ++x) {
      m[x] = static_cast<float>(std::sqrt(static_cast<double>(s[x])) + 1e-10);
    }
  }
  cv::divide(hx, magnitude, forceX);
  cv::divide(hy, magnitude, forceY);
}
