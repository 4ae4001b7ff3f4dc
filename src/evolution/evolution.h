#pragma once

#include <opencv2/core.hpp>

// Moves the start contour to the object's boundary: resampling and one snake step
// at a time until the point count settles, the contour grows too large or
// collapses, or 200 steps have been taken. Returns the last step's contour.
cv::Mat evolveContour(const cv::Mat& edgeMap, const cv::Mat& contour, int spacing,
                      const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                      const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                      double viscosity);

// Ten semi-implicit sub-iterations of the snake under tension, bending, the image
// force (forceX, forceY) and the balloon pressure, with per-point weights read from
// the four maps. Returns a new contour with the same number of points.
cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                  const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                  double viscosity);
