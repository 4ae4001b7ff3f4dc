/*
 * Takes halved central differences of a field and derives two results from them: a map of negated
 * gradient lengths, and a gradient scaled to about unit length. Both public functions go through
 * halfGradient, so they share its float conversion and replicated borders. The map the first
 * returns has the form the second takes as its edge map.
 */
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "reference_stages.h"

namespace {

struct HalfGradient {
  cv::Mat x, y, squaredLength;
};

HalfGradient halfGradient(const cv::Mat& field) {
  cv::Mat values;
  field.convertTo(values, CV_32F);
  // Aperture 1: the plain central difference (-1, 0, +1), no smoothing across it.
  cv::Mat dx, dy;
  // In the first column the replicated pixel makes the difference v[1] - v[0].
  cv::Sobel(values, dx, CV_32F, 1, 0, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
  cv::Sobel(values, dy, CV_32F, 0, 1, 1, 1.0, 0.0, cv::BORDER_REPLICATE);

  const cv::Mat twos(values.size(), CV_32FC1, cv::Scalar(2.0));
  HalfGradient g;
  cv::divide(dx, twos, g.x);
  cv::divide(dy, twos, g.y);
  cv::Mat squaredX, squaredY;
  cv::pow(g.x, 2.0, squaredX);
  cv::pow(g.y, 2.0, squaredY);
  cv::add(squaredX, squaredY, g.squaredLength);
  return g;
}

}  // namespace

cv::Mat referenceGradientMagnitudeMap(const cv::Mat& source) {
  const cv::Mat squared = halfGradient(source).squaredLength;
  cv::Mat edgeMap(squared.size(), CV_32FC1);
  for (int y = 0; y < edgeMap.rows; ++y) {
    const float* s = squared.ptr<float>(y);
    float* out = edgeMap.ptr<float>(y);
    for (int x = 0; x < edgeMap.cols; ++x) {
      // Negated, so strong edges are the lowest values: differences of 6 and 8 halve to 3 and 4
      // and give -5.
      out[x] = static_cast<float>(-std::sqrt(static_cast<double>(s[x])));
    }
  }
  return edgeMap;
}

void referenceBuildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY) {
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
