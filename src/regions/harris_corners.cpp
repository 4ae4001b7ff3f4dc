// The region mask's corners: what cv::goodFeaturesToTrack selects from cv::cornerHarris
// with the mask's parameters, made on the worker pool with the same bits. OpenCV makes
// the response in one pass down the whole image, and three of its steps tie the bits to
// that: the box sum of the gradient products slides down each column in double
// precision, adding the row that enters and subtracting the one that leaves, so that
// a sum depends on every row above it; the response is computed on the image as one
// flat array, whose last pixels (beyond the last multiple of the vector length) take
// another formula; and the selection walks the candidates strongest first. So the
// derivatives are OpenCV's own Sobel filter on bands of rows (whose neighbours across
// a band edge are real rows), the sums slide down bands of columns from the top row as
// OpenCV's do, each pixel takes the formula of its place in the flat array (those of
// OpenCV 4's x86-64 and ARM builds, which have 4-lane vectors and, with AVX, 8-lane
// ones; the tests compare the response with cv::cornerHarris), and the candidates are
// ordered as OpenCV orders them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_sweep.h"
#include "regions/region_mask_steps.h"

namespace {

const int kBlockSize = 3;     // of the box sum of the gradient products
const int kApertureSize = 3;  // of the Sobel derivatives
const double kHarrisK = 0.04;
const int kMaxCorners = 100000;
const double kCornerQuality = 0.1;
const double kCornerDistance = 2.0;

const int kRowBand = 32;
const int kColumnBand = 64;

// OpenCV's default border (reflect 101) for an index one step outside [0, n).
int reflected(int i, int n) {
  if (n == 1) return 0;
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

struct Gradients {
  cv::Mat x, y;
};

// cornerHarris's derivatives of the float image, scaled by 1 / (2^(aperture - 1) *
// block). Each band converts its rows and the rows next to it, so that the filter
// reads real neighbours across band edges and reflects at the image's edges alone.
Gradients sobelGradients(const cv::Mat& image) {
  const double scale = 1.0 / (static_cast<double>(1 << (kApertureSize - 1)) * kBlockSize);
  Gradients g{freshMatrix(image.size(), CV_32FC1), freshMatrix(image.size(), CV_32FC1)};
  forEachBand(image.rows, kRowBand, [&](int y0, int y1) {
    const int top = std::max(y0 - 1, 0), bottom = std::min(y1 + 1, image.rows);
    cv::Mat values;
    image.rowRange(top, bottom).convertTo(values, CV_32F);
    const cv::Mat band = values.rowRange(y0 - top, y1 - top);
    cv::Mat x = g.x.rowRange(y0, y1), y = g.y.rowRange(y0, y1);
    cv::Sobel(band, x, CV_32F, 1, 0, kApertureSize, scale, 0, cv::BORDER_DEFAULT);
    cv::Sobel(band, y, CV_32F, 0, 1, kApertureSize, scale, 0, cv::BORDER_DEFAULT);
  });
  return g;
}

// Where cornerHarris's formulas apply in the flat array of n pixels: the 8-lane one
// (with AVX) up to `wide`, the 4-lane one up to `narrow`, the scalar one after.
struct FormulaBounds {
  int64_t wide, narrow;
};

FormulaBounds formulaBounds(int64_t n) {
  const int64_t wide = cv::checkHardwareSupport(CV_CPU_AVX) ? n / 8 * 8 : 0;
  return {wide, wide + (n - wide) / 4 * 4};
}

enum class Formula { Wide, Narrow, Scalar };

// The response from the box sums a = sum dx^2, b = sum dx dy, c = sum dy^2 of
// `count` pixels, each operation rounded as that formula rounds it.
template <Formula formula>
void harrisResponses(const double* sums, int count, float* out) {
  const auto k = static_cast<float>(kHarrisK);
  for (int i = 0; i < count; ++i) {
    const auto a = static_cast<float>(sums[3 * i]);
    const auto b = static_cast<float>(sums[3 * i + 1]);
    const auto c = static_cast<float>(sums[3 * i + 2]);
    const float determinant = a * c - b * b;
    const float trace = a + c;
    if (formula == Formula::Wide) {
      out[i] = determinant - k * (trace * trace);
    } else if (formula == Formula::Narrow) {
      out[i] = determinant - k * trace * trace;
    } else {
      out[i] = static_cast<float>(static_cast<double>(determinant) - kHarrisK *
                                  static_cast<double>(trace) * static_cast<double>(trace));
    }
  }
}

// The responses of the pixels [x0, x1) of a row that starts at flat index `rowStart`.
void harrisRow(const double* sums, int x0, int x1, int64_t rowStart, const FormulaBounds& bounds,
               float* out) {
  const auto until = [&](int64_t flatBound) {
    return static_cast<int>(std::clamp<int64_t>(flatBound - rowStart, x0, x1));
  };
  const int wideEnd = until(bounds.wide), narrowEnd = until(bounds.narrow);
  harrisResponses<Formula::Wide>(sums, wideEnd - x0, out + x0);
  harrisResponses<Formula::Narrow>(sums + 3 * (wideEnd - x0), narrowEnd - wideEnd, out + wideEnd);
  harrisResponses<Formula::Scalar>(sums + 3 * (narrowEnd - x0), x1 - narrowEnd, out + narrowEnd);
}

// The three gradient products (dx^2, dx dy, dy^2) of one row at the columns
// [x0 - 1, x1], the edge columns reflected, then summed over each pixel's row
// neighbours in double precision, left to right, for the columns [x0, x1).
void productRowSums(const Gradients& g, int row, int x0, int x1, std::vector<float>& products,
                    double* out) {
  const float* dx = g.x.ptr<float>(row);
  const float* dy = g.y.ptr<float>(row);
  const int cols = g.x.cols, count = x1 - x0 + 2;
  for (int i = 0; i < count; ++i) {
    const int x = i == 0 || i == count - 1 ? reflected(x0 - 1 + i, cols) : x0 - 1 + i;
    const float u = dx[x], v = dy[x];
    products[3 * i] = u * u;
    products[3 * i + 1] = u * v;
    products[3 * i + 2] = v * v;
  }
  const float* p = products.data();
  for (int i = 0; i < 3 * (x1 - x0); ++i) {
    out[i] = static_cast<double>(p[i]) + static_cast<double>(p[i + 3]) + static_cast<double>(p[i + 6]);
  }
}

struct Response {
  cv::Mat field;
  float strongest = -std::numeric_limits<float>::infinity();
};

Response harrisResponseOf(const cv::Mat& image) {
  const Gradients g = sobelGradients(image);
  const int rows = image.rows, cols = image.cols;
  const FormulaBounds bounds = formulaBounds(static_cast<int64_t>(rows) * cols);
  Response response{freshMatrix(image.size(), CV_32FC1)};
  std::vector<float> bandStrongest((cols + kColumnBand - 1) / kColumnBand, response.strongest);
  forEachBand(cols, kColumnBand, [&](int x0, int x1) {
    const int values = 3 * (x1 - x0);
    // The row sums of three rows, kept by row index modulo 3, and the running sums.
    std::vector<double> ring(3 * values), running(values, 0.0), box(values);
    std::vector<float> products(values + 6);
    const auto slot = [&](int row) { return ring.data() + ((row + 3) % 3) * values; };
    const auto sumsOf = [&](int row) {
      productRowSums(g, reflected(row, rows), x0, x1, products, slot(row));
    };
    sumsOf(-1);
    sumsOf(0);
    for (int i = 0; i < values; ++i) running[i] += slot(-1)[i];
    for (int i = 0; i < values; ++i) running[i] += slot(0)[i];
    float strongest = bandStrongest[x0 / kColumnBand];
    for (int y = 0; y < rows; ++y) {
      sumsOf(y + 1);
      const double* entering = slot(y + 1);
      const double* leaving = slot(y - 1);
      for (int i = 0; i < values; ++i) {
        const double sum = running[i] + entering[i];
        box[i] = sum;
        running[i] = sum - leaving[i];
      }
      float* out = response.field.ptr<float>(y);
      harrisRow(box.data(), x0, x1, static_cast<int64_t>(y) * cols, bounds, out);
      for (int x = x0; x < x1; ++x) strongest = std::max(strongest, out[x]);
    }
    bandStrongest[x0 / kColumnBand] = strongest;
  });
  for (const float s : bandStrongest) response.strongest = std::max(response.strongest, s);
  return response;
}

struct Candidate {
  float response;
  int64_t flatIndex;
};

// The pixels off the image's frame whose response, set to 0 where it is at most a
// tenth of the strongest, is not 0 and is the largest of its 3 x 3 neighbourhood; in
// row order.
std::vector<Candidate> localMaxima(const Response& response) {
  const cv::Mat& field = response.field;
  const auto threshold = static_cast<float>(response.strongest * kCornerQuality);
  const auto kept = [threshold](float v) { return v > threshold ? v : 0.0f; };
  std::vector<std::vector<Candidate>> bands((field.rows + kRowBand - 1) / kRowBand);
  forEachBand(field.rows, kRowBand, [&](int y0, int y1) {
    std::vector<Candidate>& found = bands[y0 / kRowBand];
    for (int y = std::max(y0, 1); y < std::min(y1, field.rows - 1); ++y) {
      const RowsAround<float> r = rowsAround<float>(field, y);
      for (int x = 1; x < field.cols - 1; ++x) {
        const float v = kept(r.row[x]);
        if (v == 0.0f) continue;
        bool largest = true;
        for (const float* line : {r.above, r.row, r.below})
          for (int dx = -1; dx <= 1; ++dx) largest = largest && v >= kept(line[x + dx]);
        if (largest) found.push_back({v, static_cast<int64_t>(y) * field.cols + x});
      }
    }
  });
  std::vector<Candidate> all;
  for (const std::vector<Candidate>& band : bands) all.insert(all.end(), band.begin(), band.end());
  return all;
}

// The candidates, strongest first, taken unless one taken before lies closer than the
// corner distance, measured as OpenCV measures it (float differences against the
// squared distance); at most kMaxCorners.
std::vector<cv::Point> spacedCorners(const std::vector<Candidate>& ordered, int cols) {
  const int reach = static_cast<int>(std::ceil(kCornerDistance));
  const double squaredDistance = kCornerDistance * kCornerDistance;
  std::unordered_set<int64_t> taken;
  std::vector<cv::Point> corners;
  for (const Candidate& c : ordered) {
    if (static_cast<int>(corners.size()) == kMaxCorners) break;
    const cv::Point p(static_cast<int>(c.flatIndex % cols), static_cast<int>(c.flatIndex / cols));
    bool near = false;
    for (int dy = -reach; dy <= reach && !near; ++dy)
      for (int dx = -reach; dx <= reach && !near; ++dx) {
        const auto fx = static_cast<float>(dx), fy = static_cast<float>(dy);
        near = p.x + dx >= 0 && p.x + dx < cols && fx * fx + fy * fy < squaredDistance &&
               taken.count(c.flatIndex + static_cast<int64_t>(dy) * cols + dx) != 0;
      }
    if (near) continue;
    taken.insert(c.flatIndex);
    corners.push_back(p);
  }
  return corners;
}

}  // namespace

cv::Mat harrisResponse(const cv::Mat& image) { return harrisResponseOf(image).field; }

std::vector<cv::Point> harrisCorners(const cv::Mat& image) {
  std::vector<Candidate> candidates = localMaxima(harrisResponseOf(image));
  // Strongest first; of equal responses the later pixel first, as OpenCV breaks ties.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.response > b.response || (a.response == b.response && a.flatIndex > b.flatIndex);
  });
  return spacedCorners(candidates, image.cols);
}
