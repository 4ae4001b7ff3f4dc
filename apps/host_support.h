#pragma once

// What a host program needs around mainSnake: the column-major buffers of the C
// interface, the contour read back from the result, the region it encloses, and the
// synthetic scenes used by the demo, the tests and the benchmarks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// An 8-bit grey image as the column-major values mainSnake reads.
std::vector<int32_t> columnMajorValues(const cv::Mat& grey);

// Seeds as the interleaved (x, y) pairs mainSnake reads.
std::vector<int32_t> seedPairs(const std::vector<cv::Point>& seeds);

// The contour pixels of a result buffer as an 8-bit mask (255 on the contour).
cv::Mat contourMask(const std::vector<int32_t>& result, int rows, int cols);

// The pixels on and inside the closed contour of a mask (255), found as everything
// that the outside cannot reach through 4-connected non-contour pixels.
cv::Mat filledRegion(const cv::Mat& contour);

// 2 |A and B| / (|A| + |B|) of two 8-bit masks; 1 when both are empty.
double diceScore(const cv::Mat& a, const cv::Mat& b);

// Calls mainSnake on an 8-bit image and returns the contour mask.
cv::Mat segmentImage(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                     double pressure);

enum class Shape { Disk, Ellipse, RoundedSquare };

struct SceneSpec {
  cv::Size size{160, 160};
  Shape shape = Shape::Disk;
  cv::Point2d centre{80, 80};
  cv::Size2d halfAxes{35, 35};  // radius for a disk, half sides for a square
  double objectGrey = 170, backgroundGrey = 60;
  double rampPerPixel = 0;  // brightness added per column, for a lit background
  double noiseSigma = 12;
  uint64_t noiseSeed = 1;
  int seedCount = 8;
  double seedMargin = 20;  // distance of the seed ring outside the object
};

struct Scene {
  cv::Mat image;   // 8-bit grey
  cv::Mat object;  // 8-bit mask of the object, 255 inside
  std::vector<cv::Point> seeds;
};

Scene makeScene(const SceneSpec& layout);

// The scene that the command-line tool shows when it is given no image.
Scene sampleScene();
