#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

// Small helpers shared by the suites: contours from literal point lists and back,
// and a fingerprint of a matrix's bits.

using PointF = std::pair<float, float>;

inline cv::Mat contourOf(const std::vector<PointF>& points) {
  cv::Mat contour(static_cast<int>(points.size()), 2, CV_32FC1);
  for (int i = 0; i < contour.rows; ++i) {
    contour.at<float>(i, 0) = points[i].first;
    contour.at<float>(i, 1) = points[i].second;
  }
  return contour;
}

inline std::vector<PointF> pointsOf(const cv::Mat& contour) {
  std::vector<PointF> points;
  for (int i = 0; i < contour.rows; ++i) {
    points.emplace_back(contour.at<float>(i, 0), contour.at<float>(i, 1));
  }
  return points;
}

// 64-bit FNV-1a over a matrix's rows, columns and type and then its element bytes, row
// by row: any changed bit of any element, a signed zero included, changes it.
inline uint64_t digestOf(const cv::Mat& m) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto mix = [&hash](const uchar* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  };
  for (const int32_t header : {m.rows, m.cols, m.type()}) {
    mix(reinterpret_cast<const uchar*>(&header), sizeof header);
  }
  for (int y = 0; y < m.rows; ++y) mix(m.ptr(y), m.cols * m.elemSize());
  return hash;
}
