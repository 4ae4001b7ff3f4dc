#pragma once

#include <opencv2/core.hpp>

// Edge-preserving smoothing of an 8-bit image: eight-neighbour Perona-Malik
// diffusion whose conduction constant is the image's mean gradient magnitude.
cv::Mat diffuseImage(const cv::Mat& source, double timeStep);

// The edge map of an 8-bit image: minus the central-difference gradient magnitude of
// every pixel (CV_32FC1, 0 where flat, most negative at the strongest edges).
cv::Mat gradientMagnitudeMap(const cv::Mat& source);
