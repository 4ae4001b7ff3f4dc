#include "host_support.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "snake.h"

std::vector<int32_t> columnMajorValues(const cv::Mat& grey) {
  std::vector<int32_t> values(static_cast<size_t>(grey.rows) * grey.cols);
  for (int x = 0; x < grey.cols; ++x)
    for (int y = 0; y < grey.rows; ++y)
      values[static_cast<size_t>(x) * grey.rows + y] = grey.at<uchar>(y, x);
  return values;
}

std::vector<int32_t> seedPairs(const std::vector<cv::Point>& seeds) {
  std::vector<int32_t> pairs;
  for (const auto& p : seeds) pairs.insert(pairs.end(), {p.x, p.y});
  return pairs;
}

cv::Mat contourMask(const std::vector<int32_t>& result, int rows, int cols) {
  cv::Mat mask(rows, cols, CV_8UC1);
  for (int x = 0; x < cols; ++x)
    for (int y = 0; y < rows; ++y)
      mask.at<uchar>(y, x) = result[(static_cast<size_t>(x) * rows + y) * 3 + 2] ? 255 : 0;
  return mask;
}

cv::Mat filledRegion(const cv::Mat& contour) {
  // A one-pixel frame of background joins every outside pixel to the corner.
  cv::Mat padded;
  cv::copyMakeBorder(contour, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0),
                cv::Scalar(0), 4);
  cv::Mat region = padded(cv::Rect(1, 1, contour.cols, contour.rows)) != 128;
  return region;
}

double diceScore(const cv::Mat& a, const cv::Mat& b) {
  const double both = cv::countNonZero(a & b);
  const double total = cv::countNonZero(a) + cv::countNonZero(b);
  return total == 0 ? 1.0 : 2.0 * both / total;
}

cv::Mat segmentImage(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                     double pressure) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  const std::vector<int32_t> pairs = seedPairs(seeds);
  std::vector<int32_t> result(values.size() * 3);
  mainSnake(values.data(), grey.rows, grey.cols, pairs.data(),
            static_cast<int32_t>(seeds.size()), result.data(), spacing, pressure);
  return contourMask(result, grey.rows, grey.cols);
}

namespace {

void drawShape(cv::Mat& canvas, const SceneSpec& layout, const cv::Scalar& value) {
  const cv::Point centre(cvRound(layout.centre.x), cvRound(layout.centre.y));
  const cv::Size axes(cvRound(layout.halfAxes.width), cvRound(layout.halfAxes.height));
  if (layout.shape == Shape::RoundedSquare) {
    const int corner = std::min(axes.width, axes.height) / 3;
    const cv::Rect box(centre.x - axes.width, centre.y - axes.height, 2 * axes.width + 1,
                       2 * axes.height + 1);
    cv::rectangle(canvas, {box.x + corner, box.y, box.width - 2 * corner, box.height}, value,
                  cv::FILLED);
    cv::rectangle(canvas, {box.x, box.y + corner, box.width, box.height - 2 * corner}, value,
                  cv::FILLED);
    for (int cx : {box.x + corner, box.x + box.width - 1 - corner})
      for (int cy : {box.y + corner, box.y + box.height - 1 - corner})
        cv::circle(canvas, {cx, cy}, corner, value, cv::FILLED);
  } else {
    cv::ellipse(canvas, centre, axes, 0, 0, 360, value, cv::FILLED);
  }
}

}  // namespace

Scene makeScene(const SceneSpec& layout) {
  Scene scene;
  scene.object = cv::Mat::zeros(layout.size, CV_8UC1);
  drawShape(scene.object, layout, cv::Scalar(255));

  cv::Mat grey(layout.size, CV_64FC1);
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x)
      grey.at<double>(y, x) = (scene.object.at<uchar>(y, x) ? layout.objectGrey : layout.backgroundGrey) +
                              layout.rampPerPixel * x;
  cv::Mat noise(layout.size, CV_64FC1);
  cv::RNG rng(layout.noiseSeed);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, layout.noiseSigma);
  grey += noise;
  grey.convertTo(scene.image, CV_8U);

  // Seeds on an ellipse around the object, clockwise on the image.
  for (int i = 0; i < layout.seedCount; ++i) {
    const double angle = 2 * CV_PI * i / layout.seedCount;
    const double rx = layout.halfAxes.width + layout.seedMargin;
    const double ry = layout.halfAxes.height + layout.seedMargin;
    scene.seeds.emplace_back(cvRound(layout.centre.x + rx * std::cos(angle)),
                             cvRound(layout.centre.y + ry * std::sin(angle)));
  }
  return scene;
}

Scene sampleScene() { return makeScene(SceneSpec{}); }
