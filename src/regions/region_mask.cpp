#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_sweep.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"

namespace {

// Kept at a pixel: in a region, and not enclosed by a component the limit erases.
inline bool keptAt(const RegionCues& cues, int limit, int row, int column) {
  return cues.regions.at<uchar>(row, column) != 0 &&
         !erasedAt(cues.enclosingArea.at<int32_t>(row, column), limit);
}

}  // namespace

cv::Mat keptRegions(const cv::Mat& regions, const cv::Mat& erase) {
  cv::Mat mask(regions.size(), CV_32FC1);
  forEachRow(regions.rows, [&](int y) {
    const uchar* set = regions.ptr<uchar>(y);
    const uchar* erased = erase.ptr<uchar>(y);
    float* out = mask.ptr<float>(y);
    for (int x = 0; x < regions.cols; ++x) out[x] = set[x] != 0 && erased[x] == 0 ? 255.0f : 0.0f;
  });
  return mask;
}

RegionCues buildRegionCues(const std::vector<cv::Point>& corners, const cv::Mat& edgeMap,
                           const RowSweep& meanwhile) {
  const cv::Mat strength = edgeStrength(edgeMap);
  const cv::Mat element = regionElement(edgeMap.size());
  RegionCues cues;
  cues.regions = closedThresholdRegions(strength, strengthDeviation(strength), element);
  // The corners' neighbourhoods stamped onto the closed map are its union with them.
  stampPoints(corners, element, cues.regions, 255.0);
  cues.enclosingArea =
      enclosingComponentArea(cues.regions, largestComponentSizeLimit(edgeMap.size()), meanwhile);
  return cues;
}

bool regionMaskSetAt(const RegionCues& cues, int limit, int row, int column) {
  // The mask's closing dilation with the 3 x 3 plus, read at one pixel; beyond the
  // image there is nothing to dilate from.
  if (keptAt(cues, limit, row, column)) return true;
  const int rows = cues.regions.rows, cols = cues.regions.cols;
  return (row > 0 && keptAt(cues, limit, row - 1, column)) ||
         (row + 1 < rows && keptAt(cues, limit, row + 1, column)) ||
         (column > 0 && keptAt(cues, limit, row, column - 1)) ||
         (column + 1 < cols && keptAt(cues, limit, row, column + 1));
}

cv::Mat regionMaskFromCues(const RegionCues& cues, const cv::Mat& contour) {
  cv::Mat mask =
      keptRegions(cues.regions, erasedComponents(cues.enclosingArea, componentSizeLimit(contour)));
  cv::dilate(mask, mask, plusElement());
  return mask;
}

cv::Mat regionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap, const cv::Mat& contour) {
  return regionMaskFromCues(buildRegionCues(buildCorners(image), edgeMap), contour);
}

std::vector<cv::Point> buildCorners(const cv::Mat& image) { return harrisCorners(image); }

cv::Mat buildRegionMask(const cv::Mat& image, const cv::Mat& edgeMap, const cv::Mat& contour,
                        bool pause) {
  cv::Mat mask = regionAndCornerMask(image, edgeMap, contour);
  if (pause) holdClosingPause();
  return mask;
}

// The pause is a plain sleep, not the GUI module's key wait: with OpenCV's Qt backend
// and no window, cv::waitKey returns at once, and while the host has a window open it
// never returns when called off the GUI thread (its timer cannot start there), which
// would hang a host that segments in a worker.
void holdClosingPause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
