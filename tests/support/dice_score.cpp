/*
 * Scores mask overlap: 4 and 6 pixels sharing 3 give 0.6.
 */
#include "dice_score.h"

double diceScore(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero(a & b);
  const double total = cv::countNonZero(a) + cv::countNonZero(b);
  return total == 0 ? 1.0 : 2.0 * both / total;
}
