#include "contour/contour.h"

#include <cmath>

cv::Mat sampleField(const cv::Mat& field, const cv::Mat& xs, const cv::Mat& ys) {
  cv::Mat values(xs.rows, 1, CV_32FC1);
  for (int i = 0; i < xs.rows; ++i) {
    // Points off the field read its nearest edge instead of memory beyond it.
    const double x = clampCoordinate(xs.at<float>(i), field.cols);
    const double y = clampCoordinate(ys.at<float>(i), field.rows);
    // Floor and ceiling rather than floor and floor + 1: a point on the last row or
    // column then reads only pixels inside the field.
    const double x0 = std::floor(x), x1 = std::ceil(x);
    const double y0 = std::floor(y), y1 = std::ceil(y);
    const double a = field.at<float>(static_cast<int>(y0), static_cast<int>(x0));
    const double b = field.at<float>(static_cast<int>(y1), static_cast<int>(x0));
    const double c = field.at<float>(static_cast<int>(y0), static_cast<int>(x1));
    const double d = field.at<float>(static_cast<int>(y1), static_cast<int>(x1));
    const double tx = x - x0, ty = y - y0;
    values.at<float>(i) =
        static_cast<float>(a + tx * (c - a) + ty * (b - a) + tx * ty * (a + d - b - c));
  }
  return values;
}
