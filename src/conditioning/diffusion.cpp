#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "conditioning/conditioning.h"
#include "image_sweep.h"

namespace {

// Diagonal neighbours lie sqrt(2) away, so their fluxes weigh 1 / (sqrt(2) * sqrt(2)),
// taken in single precision like every other constant of a pass.
const float kDiagonalWeight = static_cast<float>(1.0 / (std::sqrt(2.0) * std::sqrt(2.0)));

// Pass n runs while K * n^(-1/3) >= K / 2, which for K > 0 is exactly eight passes;
// the bound keeps any other K from running on.
const int kMaxPasses = 8;
const int kPassBandRows = 32;
bool passRuns(double conduction, int pass) {
  return pass <= kMaxPasses &&
         conduction * std::pow(static_cast<double>(pass), -0.3333333333333333) >=
             conduction * 0.5;
}

// The sum of an edge map's values in double precision, row after row in order.
double orderedSum(const cv::Mat& edgeMap) {
  double sum = 0.0;
  for (int y = 0; y < edgeMap.rows; ++y) {
    const float* row = edgeMap.ptr<float>(y);
    for (int x = 0; x < edgeMap.cols; ++x) sum += row[x];
  }
  return sum;
}

// The conduction constant K: the mean gradient magnitude, summed in double precision.
// The magnitudes of an 8-bit image are 0 or at least 0.5 and have 24 significant bits,
// so they are multiples of 2^-24, and a double holds every such multiple below 2^29
// exactly: while the total stays below that, every partial sum is exact in any order,
// and bands of rows are summed apart. A larger total (a mean magnitude above 2^29 over
// the pixel count) is summed again in order.
double meanMagnitude(const cv::Mat& edgeMap) {
  const int bandRows = 32;
  std::vector<double> bandSums((edgeMap.rows + bandRows - 1) / bandRows);
  forEachBand(edgeMap.rows, bandRows, [&](int y0, int y1) {
    bandSums[y0 / bandRows] = orderedSum(edgeMap.rowRange(y0, y1));
  });
  double sum = 0.0;
  for (const double s : bandSums) sum += s;
  if (std::abs(sum) >= std::ldexp(1.0, 29)) sum = orderedSum(edgeMap);
  return std::abs(sum / (static_cast<double>(edgeMap.rows) * edgeMap.cols));
}

// The constants of a pass, rounded to single precision.
struct PassConstants {
  float conduction, timeStep;
};

// c(d) * d * weight for the difference d to one neighbour, with the conductance
// c(d) = 1 / ((d / K)^2 + 1): single-precision operations one after another, each
// rounded as it is, which is what gives the smoothed image its bits.
inline float flux(float difference, float conduction, float weight) {
  const float ratio = difference / conduction;
  const float conductance = 1.0f / (ratio * ratio + 1.0f);
  return conductance * difference * weight;
}

// A pixel after one pass, from its 3 x 3 neighbourhood before it. The fluxes are
// summed in this order, N and S, then E, W, SE, SW, NE and NW: float addition is not
// associative. (The intensities are never -0, so a difference is -0 nowhere and the
// plain subtraction has the bits of a filter with a -1 and a +1.)
inline float diffusedPixel(const RowsAround<float>& r, int left, int x, int right,
                           const PassConstants& k) {
  const float centre = r.row[x];
  const auto axial = [&](float neighbour) { return flux(neighbour - centre, k.conduction, 1.0f); };
  const auto diagonal = [&](float neighbour) {
    return flux(neighbour - centre, k.conduction, kDiagonalWeight);
  };
  float sum = axial(r.above[x]) + axial(r.below[x]);
  sum += axial(r.row[right]);
  sum += axial(r.row[left]);
  sum += diagonal(r.below[right]);
  sum += diagonal(r.below[left]);
  sum += diagonal(r.above[right]);
  sum += diagonal(r.above[left]);
  return centre + sum * k.timeStep;
}

// The fluxes between the pixels of a row and their neighbours to the east and in the
// row below, each pair's flux once: the flux from q into p is flux(q - p), and q - p
// is exactly -(p - q), so p's flux from q is exactly minus q's flux from p (but where
// q = p, when both are 0 and their signs do not matter: a sum that is 0 changes no
// pixel). The pass needs half the divisions that way, and they are most of its time.
struct PairFluxes {
  std::vector<float> east, south, southEast, southWest;
  explicit PairFluxes(int cols) : east(cols), south(cols), southEast(cols), southWest(cols) {}
};

void pairFluxes(const float* row, const float* below, int cols, const PassConstants& k,
                PairFluxes& f) {
  for (int x = 0; x + 1 < cols; ++x) f.east[x] = flux(row[x + 1] - row[x], k.conduction, 1.0f);
  for (int x = 0; x < cols; ++x) f.south[x] = flux(below[x] - row[x], k.conduction, 1.0f);
  for (int x = 0; x + 1 < cols; ++x) {
    f.southEast[x] = flux(below[x + 1] - row[x], k.conduction, kDiagonalWeight);
  }
  for (int x = 1; x < cols; ++x) {
    f.southWest[x] = flux(below[x - 1] - row[x], k.conduction, kDiagonalWeight);
  }
}

// The pixels of an inner row off its edge columns, from the pair fluxes of the row
// above and of this row, summed in diffusedPixel's order.
void innerRow(const float* row, const PairFluxes& above, const PairFluxes& here, int cols,
              const PassConstants& k, float* out) {
  for (int x = 1; x + 1 < cols; ++x) {
    float sum = -above.south[x] + here.south[x];
    sum += here.east[x];
    sum += -here.east[x - 1];
    sum += here.southEast[x];
    sum += here.southWest[x];
    sum += -above.southWest[x + 1];
    sum += -above.southEast[x - 1];
    out[x] = row[x] + sum * k.timeStep;
  }
}

// One pass reads `current` and writes `next`, so that bands of rows can be done in any
// order. The image's edge rows and columns, whose replicated neighbours are the pixel
// itself or its neighbours again, take diffusedPixel's fluxes one by one.
void diffusionPass(const cv::Mat& current, cv::Mat& next, const PassConstants& k) {
  const int rows = current.rows, cols = current.cols;
  forEachBand(rows, kPassBandRows, [&](int y0, int y1) {
    PairFluxes above(cols), here(cols);
    if (y0 > 0) pairFluxes(current.ptr<float>(y0 - 1), current.ptr<float>(y0), cols, k, above);
    for (int y = y0; y < y1; ++y) {
      const RowsAround<float> r = rowsAround<float>(current, y);
      float* out = next.ptr<float>(y);
      if (y + 1 < rows) pairFluxes(r.row, r.below, cols, k, here);
      if (y == 0 || y + 1 == rows) {
        forEachColumn(cols, [&](int x, int left, int right) {
          out[x] = diffusedPixel(r, left, x, right, k);
        });
      } else {
        innerRow(r.row, above, here, cols, k, out);
        out[0] = diffusedPixel(r, 0, 0, std::min(1, cols - 1), k);
        if (cols > 1) out[cols - 1] = diffusedPixel(r, cols - 2, cols - 1, cols - 1, k);
      }
      std::swap(above, here);
    }
  });
}

}  // namespace

cv::Mat diffusedIntensity(const cv::Mat& source, double timeStep) {
  cv::Mat edgeMap = gradientMagnitudeMap(source);
  const double conduction = meanMagnitude(edgeMap);
  cv::Mat intensity = convertedRows(source, CV_32F);
  // One grey level (K = 0): every difference, and so every flux, is 0.
  if (conduction == 0.0) return intensity;

  // The edge map has served; its memory holds every other pass.
  cv::Mat next = std::move(edgeMap);
  const PassConstants k{static_cast<float>(conduction), static_cast<float>(timeStep)};
  for (int pass = 1; passRuns(conduction, pass); ++pass) {
    diffusionPass(intensity, next, k);
    std::swap(intensity, next);
  }
  return intensity;
}

cv::Mat diffuseImage(const cv::Mat& source, double timeStep) {
  // Nearest integer, halves to even, saturated.
  return convertedRows(diffusedIntensity(source, timeStep), CV_8U);
}
