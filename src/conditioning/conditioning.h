#pragma once

#include <opencv2/core.hpp>

// Edge-preserving smoothing of an 8-bit image: eight-neighbour Perona-Malik
// diffusion whose conduction constant is the image's mean gradient magnitude.
cv::Mat diffuseImage(const cv::Mat& source, double timeStep);

// The diffusion's float working field after its last pass, before diffuseImage
// rounds it to 8 bits (CV_32FC1).
cv::Mat diffusedIntensity(const cv::Mat& source, double timeStep);

// The edge map of an 8-bit image: minus the central-difference gradient magnitude of
// every pixel (CV_32FC1, 0 where flat, most negative at the strongest edges).
cv::Mat gradientMagnitudeMap(const cv::Mat& source);

// Halved central differences (-1, 0, +1) / 2 of a single-channel field along x and
// y, with replicated borders, and the sum of their squares: the gradient that both
// the edge map and the contour's force field are made of. CV_32FC1 each.
struct HalfGradient {
  cv::Mat x, y, squaredLength;
};
HalfGradient halfGradient(const cv::Mat& field);
