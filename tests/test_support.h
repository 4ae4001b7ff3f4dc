#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

// Small helpers shared by the suites: contours from literal point lists and back.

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
