#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_sweep.h"
#include "regions/region_mask_steps.h"

namespace {

using Boundary = std::vector<cv::Point>;

const double kLimitDivisor = 6.0;
const int kPaintBandRows = 64;
const int kTraceBandRows = 128;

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
  Boundary outer;
  cv::Range rows;
};

// Whether a set pixel lies at columns x - 1 ... x + 1 of a row.
bool setAround(const uchar* row, int x, int cols) {
  for (int i = std::max(x - 1, 0); i <= std::min(x + 1, cols - 1); ++i) {
    if (row[i] != 0) return true;
  }
  return false;
}

// Whether the component of an outer boundary traced on the rows [y0, y1) alone goes
// on beyond them: a set pixel touches one of its pixels on the first or last of those
// rows from across the cut. Such pixels lie on the outer boundary, next to the frame
// that findContours puts around the rows.
bool goesOn(const Boundary& outer, const cv::Mat& binary, int y0, int y1) {
  for (const cv::Point& p : outer) {
    if (p.y == y0 && y0 > 0 && setAround(binary.ptr(y0 - 1), p.x, binary.cols)) return true;
    if (p.y == y1 - 1 && y1 < binary.rows && setAround(binary.ptr(y1), p.x, binary.cols)) {
      return true;
    }
  }
  return false;
}

// The components of an 8-bit map traced by findContours (which frames it with zeros,
// so that components on its edge are traced like any other), with their areas: those
// of area at most `largestLimit` but single pixels, which are never erased. The map
// holds the image's rows from y0 on; a component that goes on beyond them is left out.
std::vector<Component> tracedComponents(const cv::Mat& map, const cv::Mat& binary, int y0,
                                        int largestLimit) {
  std::vector<Boundary> boundaries;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(map, boundaries, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE,
                   cv::Point(0, y0));
  std::vector<Component> components;
  for (int i = 0; i < static_cast<int>(boundaries.size()); ++i) {
    const bool isHole = hierarchy[i][3] >= 0;
    // A single pixel's boundary has no step.
    const bool isSinglePixel = boundaries[i].size() == 1;
    if (isHole || isSinglePixel || goesOn(boundaries[i], binary, y0, y0 + map.rows)) continue;
    const double area = componentArea(boundaries, hierarchy, i);
    if (area <= static_cast<double>(largestLimit)) {
      const cv::Range rows = rowSpan(boundaries[i]);
      components.push_back({area, std::move(boundaries[i]), rows});
    }
  }
  return components;
}

// The components that cross a cut between bands of `bandRows` rows, alone in a map of
// 0 and 255.
cv::Mat componentsAcrossCuts(const cv::Mat& binary, int bandRows) {
  cv::Mat labels;
  const int count = cv::connectedComponents(binary, labels, 8, CV_32S);
  std::vector<uchar> crosses(count, 0);
  for (int cut = bandRows; cut < binary.rows; cut += bandRows) {
    const int32_t* above = labels.ptr<int32_t>(cut - 1);
    for (int x = 0; x < binary.cols; ++x) {
      if (above[x] != 0 && setAround(binary.ptr(cut), x, binary.cols)) crosses[above[x]] = 255;
    }
  }
  crosses[0] = 0;
  cv::Mat across(binary.size(), CV_8UC1);
  forEachRow(binary.rows, [&](int y) {
    const int32_t* label = labels.ptr<int32_t>(y);
    uchar* out = across.ptr<uchar>(y);
    for (int x = 0; x < binary.cols; ++x) out[x] = crosses[label[x]];
  });
  return across;
}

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
  // A component's boundaries depend on its own pixels alone (every pixel next to them
  // is 0 or its own), so a component that lies within a band of rows is traced on
  // that band as on the whole image; the components that cross the cuts between
  // bands are traced together, alone in a map of their own, on one thread while the
  // pool's others sweep `meanwhile`. A pool of one thread traces the whole image at
  // once: the bands would only add the labelling and the second tracing.
  const int bands = cv::getNumThreads() > 1 ? std::max(binary.rows / kTraceBandRows, 1) : 1;
  std::vector<std::vector<Component>> traced(bands + 1);
  if (bands > 1) {
    forEachBand(bands, 1, [&](int band, int) {
      const int y0 = band * kTraceBandRows;
      const int y1 = band + 1 == bands ? binary.rows : y0 + kTraceBandRows;
      traced[band] = tracedComponents(binary.rowRange(y0, y1), binary, y0, largestLimit);
    });
  }
  const cv::Mat across = bands > 1 ? componentsAcrossCuts(binary, kTraceBandRows) : binary;
  whileSweeping([&] { traced[bands] = tracedComponents(across, across, 0, largestLimit); },
                meanwhile);
  std::vector<Component> components;
  for (std::vector<Component>& band : traced) {
    std::move(band.begin(), band.end(), std::back_inserter(components));
  }
  // Larger components first, so that where outer boundaries nest, the smallest one
  // that encloses a pixel is painted last. Equal areas paint the same value, so the
  // order in which the bands traced them does not matter.
  std::vector<int> order(components.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return components[a].area > components[b].area; });

  // Painted in bands of rows, each band in that order with the components that reach
  // it: OpenCV's polygon filling walks every row from the top of a polygon and only
  // writes the rows inside the image, so a polygon drawn into a band, moved up by the
  // band's first row, gives the band the pixels that drawing it whole gives.
  cv::Mat area(binary.size(), CV_32SC1);
  forEachBand(binary.rows, kPaintBandRows, [&](int y0, int y1) {
    cv::Mat band = area.rowRange(y0, y1);
    band.setTo(kNoEnclosingComponent);
    for (const int i : order) {
      const Component& c = components[i];
      if (c.rows.end <= y0 || c.rows.start >= y1) continue;
      // An area is a multiple of one half and a limit a whole number, so the area is
      // at most a limit exactly when its ceiling is. The outer boundary alone is
      // painted, so its holes and what lies in them are covered too. fillPoly fills a
      // boundary as drawContours fills it, without a copy of its points.
      const cv::Point* points = c.outer.data();
      const int count = static_cast<int>(c.outer.size());
      cv::fillPoly(band, &points, &count, 1, cv::Scalar(std::ceil(c.area)), cv::LINE_8, 0,
                   cv::Point(0, -y0));
    }
  });
  // Tens of thousands of boundaries are released on the pool, not one after another.
  forEachBand(static_cast<int>(components.size()), 1024, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) Boundary().swap(components[i].outer);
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
