/*
 * Maps each source pixel to its negated gradient magnitude, one row at a time, so stronger edges
 * get lower values.
 */
#include <cmath>

#include "conditioning/conditioning.h"
#include "image_sweep.h"

cv::Mat gradientMagnitudeMap(const cv::Mat& source) {
  cv::Mat edgeMap(source.size(), CV_32FC1);
  forEachRow(source.rows, [&](int y) {
    const RowsAround<uchar> rows = rowsAround<uchar>(source, y);
    float* out = edgeMap.ptr<float>(y);
    forEachColumn(source.cols, [&](int x, int left, int right) {
      const float squared = halfGradientAt(rows, left, x, right).squaredLength;
      // A squared length of 25 gives -5.
      out[x] = static_cast<float>(-std::sqrt(static_cast<double>(squared)));
    });
  });
  return edgeMap;
}
