#pragma once

#include <opencv2/core.hpp>

#include "image_sweep.h"

// Edge-preserving smoothing of an 8-bit image: eight-neighbour Perona-Malik
// diffusion whose conduction constant is the image's mean gradient magnitude.
cv::Mat diffuseImage(const cv::Mat& source, double timeStep);

// The diffusion's float working field after its last pass, before diffuseImage
// rounds it to 8 bits (CV_32FC1).
cv::Mat diffusedIntensity(const cv::Mat& source, double timeStep);

// The edge map of an 8-bit image: minus the central-difference gradient magnitude of
// every pixel (CV_32FC1, 0 where flat, most negative at the strongest edges).
cv::Mat gradientMagnitudeMap(const cv::Mat& source);

// The halved central differences (-1, 0, +1) / 2 along x and y at pixel x of the
// middle row, and the sum of their squares: the gradient that both the edge map and
// the contour's force field are made of. `left` and `right` are the neighbouring
// columns, the edge columns standing in beyond the image (see image_sweep.h).
struct HalfGradient {
  float x, y, squaredLength;
};

template <typename T>
HalfGradient halfGradientAt(const RowsAround<T>& r, int left, int x, int right) {
  // A derivative filter adds its offset, 0, to every difference, which turns a -0
  // into +0; the addition keeps those bits.
  const float dx = (static_cast<float>(r.row[right]) - static_cast<float>(r.row[left])) + 0.0f;
  const float dy = (static_cast<float>(r.below[x]) - static_cast<float>(r.above[x])) + 0.0f;
  HalfGradient g;
  g.x = dx / 2.0f;
  g.y = dy / 2.0f;
  g.squaredLength = g.x * g.x + g.y * g.y;
  return g;
}
