#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_sweep.h"
#include "regions/region_mask_steps.h"

namespace {

using Boundary = std::vector<cv::Point>;

const double kLimitDivisor = 6.0;
const int kPaintBandRows = 64;

// Area of the outer boundary polygon less the areas of its holes' boundary polygons.
// With two-level retrieval the children of an outer boundary are exactly its holes.
double componentArea(const std::vector<Boundary>& boundaries,
                     const std::vector<cv::Vec4i>& hierarchy, int outer) {
  double area = cv::contourArea(boundaries[outer]);
  for (int hole = hierarchy[outer][2]; hole >= 0; hole = hierarchy[hole][0]) {
    area -= cv::contourArea(boundaries[hole]);
  }
  return area;
}

// The rows [start, end) that a boundary's points reach.
cv::Range rowSpan(const Boundary& boundary) {
  const auto [top, bottom] = std::minmax_element(
      boundary.begin(), boundary.end(),
      [](const cv::Point& a, const cv::Point& b) { return a.y < b.y; });
  return {top->y, bottom->y + 1};
}

struct Component {
  double area;
  int boundary;
  cv::Range rows;
};

}  // namespace

int componentSizeLimit(const cv::Mat& contour) {
  Boundary pixels;
  for (int i = 0; i < contour.rows; ++i) {
    pixels.emplace_back(static_cast<int>(contour.at<float>(i, 0)),
                        static_cast<int>(contour.at<float>(i, 1)));
  }
  // Fewer than three points enclose nothing, and the shoelace sum gives 0 for them.
  return static_cast<int>(cv::contourArea(pixels) / kLimitDivisor);
}

int largestComponentSizeLimit(cv::Size imageSize) {
  // A contour lies in [0, cols - 1] x [0, rows - 1], so it encloses at most that box.
  const double box = static_cast<double>(std::max(imageSize.width - 1, 0)) *
                     std::max(imageSize.height - 1, 0);
  return static_cast<int>(box / kLimitDivisor);
}

cv::Mat enclosingComponentArea(const cv::Mat& binary, int largestLimit, const RowSweep& meanwhile) {
  // findContours frames the image with zeros itself, so components that touch the
  // image edge are traced like any other. It runs on one thread.
  std::vector<Boundary> boundaries;
  std::vector<cv::Vec4i> hierarchy;
  whileSweeping([&] {
    cv::findContours(binary, boundaries, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
  }, meanwhile);

  std::vector<Component> components;
  for (int i = 0; i < static_cast<int>(boundaries.size()); ++i) {
    const bool isHole = hierarchy[i][3] >= 0;
    // A single pixel's boundary has no step: it is never erased.
    const bool isSinglePixel = boundaries[i].size() == 1;
    if (isHole || isSinglePixel) continue;
    const double area = componentArea(boundaries, hierarchy, i);
    if (area <= static_cast<double>(largestLimit)) {
      components.push_back({area, i, rowSpan(boundaries[i])});
    }
  }
  // Larger components first, so that where outer boundaries nest, the smallest one
  // that encloses a pixel is painted last.
  std::stable_sort(components.begin(), components.end(),
                   [](const Component& a, const Component& b) { return a.area > b.area; });

  // Painted in bands of rows, each band in that order with the components that reach
  // it: OpenCV's polygon filling walks every row from the top of a polygon and only
  // writes the rows inside the image, so a polygon drawn into a band, moved up by the
  // band's first row, gives the band the pixels that drawing it whole gives.
  cv::Mat area(binary.size(), CV_32SC1);
  forEachBand(binary.rows, kPaintBandRows, [&](int y0, int y1) {
    cv::Mat band = area.rowRange(y0, y1);
    band.setTo(kNoEnclosingComponent);
    for (const Component& c : components) {
      if (c.rows.end <= y0 || c.rows.start >= y1) continue;
      // An area is a multiple of one half and a limit a whole number, so the area is
      // at most a limit exactly when its ceiling is. The outer boundary alone is
      // painted, so its holes and what lies in them are covered too. fillPoly fills a
      // boundary as drawContours fills it, without a copy of its points.
      const Boundary& outer = boundaries[c.boundary];
      const cv::Point* points = outer.data();
      const int count = static_cast<int>(outer.size());
      cv::fillPoly(band, &points, &count, 1, cv::Scalar(std::ceil(c.area)), cv::LINE_8, 0,
                   cv::Point(0, -y0));
    }
  });
  return area;
}

cv::Mat erasedComponents(const cv::Mat& enclosingArea, int limit) {
  cv::Mat erase(enclosingArea.size(), CV_8UC1);
  forEachRow(enclosingArea.rows, [&](int y) {
    const int32_t* in = enclosingArea.ptr<int32_t>(y);
    uchar* out = erase.ptr<uchar>(y);
    for (int x = 0; x < enclosingArea.cols; ++x) out[x] = erasedAt(in[x], limit) ? 255 : 0;
  });
  return erase;
}

cv::Mat smallComponentMap(const cv::Mat& binary, int limit) {
  return erasedComponents(enclosingComponentArea(binary, limit), limit);
}
