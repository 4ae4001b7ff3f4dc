#include "contour/contour.h"

#include <cmath>

namespace {

// Where a point falls between pixels: its four neighbours, row first, and its offsets
// from the upper left one. Points off the field read its nearest edge instead of
// memory beyond it. Floor and ceiling rather than floor and floor + 1: a point on
// the last row or column then reads only pixels inside the field.
struct Bilinear {
  int x0, x1, y0, y1;
  double tx, ty;
};

Bilinear bilinearAt(float px, float py, cv::Size size) {
  const double x = clampCoordinate(px, size.width);
  const double y = clampCoordinate(py, size.height);
  const double x0 = std::floor(x), y0 = std::floor(y);
  return {static_cast<int>(x0), static_cast<int>(std::ceil(x)), static_cast<int>(y0),
          static_cast<int>(std::ceil(y)), x - x0, y - y0};
}

float interpolate(const cv::Mat& field, const Bilinear& p) {
  const double a = field.at<float>(p.y0, p.x0);
  const double b = field.at<float>(p.y1, p.x0);
  const double c = field.at<float>(p.y0, p.x1);
  const double d = field.at<float>(p.y1, p.x1);
  return static_cast<float>(a + p.tx * (c - a) + p.ty * (b - a) + p.tx * p.ty * (a + d - b - c));
}

}  // namespace

cv::Mat sampleField(const cv::Mat& field, const cv::Mat& xs, const cv::Mat& ys) {
  cv::Mat values(xs.rows, 1, CV_32FC1);
  for (int i = 0; i < xs.rows; ++i) {
    values.at<float>(i) = interpolate(field, bilinearAt(xs.at<float>(i), ys.at<float>(i), field.size()));
  }
  return values;
}

void sampleFields(const cv::Mat& first, const cv::Mat& second, const cv::Mat& xs,
                  const cv::Mat& ys, cv::Mat& firstValues, cv::Mat& secondValues) {
  CV_Assert(first.size() == second.size());
  firstValues.create(xs.rows, 1, CV_32FC1);
  secondValues.create(xs.rows, 1, CV_32FC1);
  for (int i = 0; i < xs.rows; ++i) {
    const Bilinear p = bilinearAt(xs.at<float>(i), ys.at<float>(i), first.size());
    firstValues.at<float>(i) = interpolate(first, p);
    secondValues.at<float>(i) = interpolate(second, p);
  }
}
