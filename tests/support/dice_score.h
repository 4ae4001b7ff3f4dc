#pragma once

#include <opencv2/core.hpp>

// 2 |A and B| / (|A| + |B|) of two 8-bit masks; 1 when both are empty.
double diceScore(const cv::Mat& a, const cv::Mat& b);
