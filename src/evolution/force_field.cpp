#include <cmath>

#include "conditioning/conditioning.h"
#include "evolution/evolution.h"
#include "image_sweep.h"

RowSweep forceFieldSweep(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
  // New matrices, never the caller's, so that an output sharing the edge map's data
  // is not written while it is read.
  forceX = cv::Mat(edgeMap.size(), CV_32FC1);
  forceY = cv::Mat(edgeMap.size(), CV_32FC1);
  return {edgeMap.rows, [edgeMap, x = forceX, y = forceY](int row) mutable {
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
          }};
}

void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
  const RowSweep sweep = forceFieldSweep(edgeMap, forceX, forceY);
  forEachRow(sweep.rows, sweep.visit);
}
