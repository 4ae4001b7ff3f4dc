#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "image_sweep.h"

// The steps that buildRegionMask is made of, each usable and checkable on its own.
// Binary maps hold 0 and 255.

// |edgeMap| as CV_8UC1: nearest integer with ties to even, clamped to 0 ... 255.
cv::Mat edgeStrength(const cv::Mat& edgeMap);

// Standard deviation of all values of an 8-bit image, divided by the pixel count
// (not by the count less one). Computed from exact integer sums, so that an even
// integer deviation is not rounded below itself.
double strengthDeviation(const cv::Mat& strength);

// The element of the closing and of the corner dilation: the 3 x 3 plus for images
// of fewer than 160000 pixels, the 5 x 5 disc otherwise.
cv::Mat regionElement(cv::Size imageSize);

// The 3 x 3 plus of the final dilation, whatever the image size.
cv::Mat plusElement();

// CV_8UC1: 255 where the strength exceeds the mean of its 47 x 47 neighbourhood by
// more than half of `deviation`, closed with `element`; 0 elsewhere.
cv::Mat closedThresholdRegions(const cv::Mat& strength, double deviation, const cv::Mat& element);

// The same as CV_32FC1.
cv::Mat closedThresholdMap(const cv::Mat& strength, double deviation, const cv::Mat& element);

// cv::cornerHarris of the 8-bit image's float copy with a 3 x 3 block, the 3 x 3
// Sobel aperture and k = 0.04, bit for bit (CV_32FC1).
cv::Mat harrisResponse(const cv::Mat& image);

// The corners that cv::goodFeaturesToTrack selects from that response: at most
// 100000, each a local maximum above a tenth of the strongest response, none closer
// than 2 pixels to a stronger one taken before it. In the order OpenCV takes them.
std::vector<cv::Point> harrisCorners(const cv::Mat& image);

// Writes `value` wherever `element`, centred on one of the points, covers the map:
// the points' dilation by the element, clipped to the map. For CV_8UC1 and CV_32FC1.
void stampPoints(const std::vector<cv::Point>& points, const cv::Mat& element, cv::Mat& map,
                 double value);

// CV_32FC1: 255 at every Harris corner of the 8-bit image, dilated with `element`.
cv::Mat cornerMap(const cv::Mat& image, const cv::Mat& element);

// The largest component area that is erased: a sixth of the area enclosed by the
// contour with its points truncated to pixels, truncated.
int componentSizeLimit(const cv::Mat& contour);

// The largest componentSizeLimit of any contour inside an image of this size.
int largestComponentSizeLimit(cv::Size imageSize);

// Where no component that a limit can erase encloses a pixel.
constexpr int32_t kNoEnclosingComponent = std::numeric_limits<int32_t>::max();

// CV_32SC1 of a binary 8-bit image: at every pixel, the smallest area (its ceiling)
// of the 8-connected components whose outer boundary, drawn filled, covers it, among
// those of area at most `largestLimit`; kNoEnclosingComponent where there is none. A
// single pixel counts as no component. A pixel is erased at a limit L exactly when
// its value is at most L. The tracing ends on one thread (the components that cross
// bands of rows), while the pool's others sweep `meanwhile`.
cv::Mat enclosingComponentArea(const cv::Mat& binary, int largestLimit,
                               const RowSweep& meanwhile = {});

// Whether a pixel of that map is erased at `limit`.
inline bool erasedAt(int32_t enclosingArea, int limit) {
  return enclosingArea != kNoEnclosingComponent && enclosingArea <= limit;
}

// CV_8UC1: 255 where enclosingComponentArea's map is erased at `limit`, 0 elsewhere.
cv::Mat erasedComponents(const cv::Mat& enclosingArea, int limit);

// CV_8UC1 erase map of a binary 8-bit image: 255 over every 8-connected component
// whose area (outer boundary polygon less its hole polygons) is at most `limit`,
// together with everything its outer boundary encloses. A single pixel is never
// erased.
cv::Mat smallComponentMap(const cv::Mat& binary, int limit);

// CV_32FC1: 255 where the 8-bit `regions` is set and the 8-bit `erase` is clear, 0
// elsewhere.
cv::Mat keptRegions(const cv::Mat& regions, const cv::Mat& erase);

// The whole region and corner mask, without the pause that closes buildRegionMask.
cv::Mat regionAndCornerMask(const cv::Mat& image, const cv::Mat& edgeMap, const cv::Mat& contour);
