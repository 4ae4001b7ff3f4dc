#pragma once

// Synthetic scenes: a grey image of one bright object with noise, the object's mask
// and a ring of seeds around it. The command-line tool segments the sample scene when
// it is given no image; the tests and benchmarks draw the other layouts.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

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
