#include <cmath>

#include "conditioning/conditioning.h"
#include "evolution/evolution.h"
#include "image_sweep.h"

void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
  cv::Mat x(edgeMap.size(), CV_32FC1), y(edgeMap.size(), CV_32FC1);
  forEachRow(edgeMap.rows, [&](int row) {
    const RowsAround<float> rows = rowsAround<float>(edgeMap, row);
    float* outX = x.ptr<float>(row);
    float* outY = y.ptr<float>(row);
    forEachColumn(edgeMap.cols, [&](int col, int left, int right) {
      const HalfGradient g = halfGradientAt(rows, left, col, right);
      // The offset keeps the quotient finite, and 0, where the edge map is flat.
      const auto magnitude =
          static_cast<float>(std::sqrt(static_cast<double>(g.squaredLength)) + 1e-10);
      outX[col] = g.x / magnitude;
      outY[col] = g.y / magnitude;
    });
  });
  // New matrices, never the caller's, so that an output sharing the edge map's data
  // is not written while it is read.
  forceX = x;
  forceY = y;
}
