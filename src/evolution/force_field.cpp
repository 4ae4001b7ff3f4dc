#include <cmath>

#include "conditioning/conditioning.h"
#include "evolution/evolution.h"

void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
  const HalfGradient g = halfGradient(edgeMap);
  // The offset keeps the quotient finite, and 0, where the edge map is flat.
  cv::Mat magnitude(g.squaredLength.size(), CV_32FC1);
  for (int y = 0; y < magnitude.rows; ++y) {
    const float* s = g.squaredLength.ptr<float>(y);
    float* m = magnitude.ptr<float>(y);
    for (int x = 0; x < magnitude.cols; ++x) {
      m[x] = static_cast<float>(std::sqrt(static_cast<double>(s[x])) + 1e-10);
    }
  }
  cv::divide(g.x, magnitude, forceX);
  cv::divide(g.y, magnitude, forceY);
}
