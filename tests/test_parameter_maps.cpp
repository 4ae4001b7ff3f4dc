#include <gtest/gtest.h>

#include <cmath>

#include "regions/regions.h"

namespace {

// A 3 x 4 mask with set values of several kinds (255, 1, -3, NaN) and clear ones.
cv::Mat mixedMask() {
  cv::Mat mask = cv::Mat::zeros(3, 4, CV_32FC1);
  mask.at<float>(0, 0) = 255;
  mask.at<float>(1, 2) = 1;
  mask.at<float>(2, 3) = -3;
  mask.at<float>(2, 0) = std::nanf("");
  return mask;
}

bool isSet(const cv::Mat& mask, int r, int c) { return mask.at<float>(r, c) != 0.0f; }

TEST(ParameterMaps, ValuesWhereTheMaskIsSetAndClear) {
  struct Case {
    const char* name;
    cv::Mat map;
    float whereSet, whereClear;
  };
  const cv::Mat mask = mixedMask();
  const std::vector<Case> cases = {
      {"internal weight", makeInternalWeightMap(mask), 0.2f, 1.0f},
      {"external weight", makeExternalWeightMap(mask), 1.0f, 0.8f},
      {"pressure, orientation +1", makePressureMap(mask, 0.7, 1), -0.05f, -0.7f},
      {"pressure, orientation -1", makePressureMap(mask, 0.7, -1), 0.05f, 0.7f},
      {"zero pressure still pushes inside the mask", makePressureMap(mask, 0.0, 1), -0.05f, 0.0f},
      {"negative pressure reverses only outside", makePressureMap(mask, -0.3, 1), -0.05f, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.map.type(), CV_32FC1);
    ASSERT_EQ(c.map.size(), mask.size());
    for (int r = 0; r < mask.rows; ++r)
      for (int col = 0; col < mask.cols; ++col)
        EXPECT_EQ(c.map.at<float>(r, col), isSet(mask, r, col) ? c.whereSet : c.whereClear);
  }
}

TEST(ParameterMaps, TwoInternalMapsAreSeparateMatrices) {
  const cv::Mat mask = cv::Mat::zeros(5, 5, CV_32FC1);
  cv::Mat elasticity = makeInternalWeightMap(mask);
  const cv::Mat rigidity = makeInternalWeightMap(mask);
  elasticity.setTo(7);
  EXPECT_EQ(rigidity.at<float>(2, 2), 1.0f);
  EXPECT_EQ(mask.at<float>(2, 2), 0.0f);
}

}  // namespace
