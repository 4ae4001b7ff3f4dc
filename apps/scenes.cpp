/*
 * Draws a filled shape as a mask, then turns the mask into a noisy grey image and places seeds on
 * a ring around it. makeScene derives all three from one SceneSpec, so the mask is the exact
 * object behind the image. The noise generator takes its seed from the layout, so a layout gives
 * the same noise again.
 */
#include "scenes.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

void drawShape(cv::Mat& canvas, const SceneSpec& layout, const cv::Scalar& value) {
  const cv::Point centre(cvRound(layout.centre.x), cvRound(layout.centre.y));
  const cv::Size axes(cvRound(layout.halfAxes.width), cvRound(layout.halfAxes.height));
  if (layout.shape == Shape::RoundedSquare) {
    // Two crossed rectangles leave the corners open and four circles round them. With half sides
    // 35 at centre 80 the box spans 45 to 115, the corner radius is 35 / 3 = 11, and the circles
    // are centred on 56 and 104.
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

  // Kept in double so that ramp and noise add up unrounded; the conversion to 8 bits at the end
  // rounds once and clamps to 0 to 255.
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
    // The default disk has radius 35 + 20 = 55 here, so seed 0 is (135, 80) and seed 2 of 8, at a
    // quarter turn, is (80, 135).
    const double angle = 2 * CV_PI * i / layout.seedCount;
    const double rx = layout.halfAxes.width + layout.seedMargin;
    const double ry = layout.halfAxes.height + layout.seedMargin;
    scene.seeds.emplace_back(cvRound(layout.centre.x + rx * std::cos(angle)),
                             cvRound(layout.centre.y + ry * std::sin(angle)));
  }
  return scene;
}

Scene sampleScene() { return makeScene(SceneSpec{}); }
