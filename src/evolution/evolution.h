#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

// Inverses of the snake matrix A = K + gamma I already computed in one evolution. A
// depends only on the point count, the elasticity and rigidity read at the points
// and gamma, so the same weights give the same matrix and, reused, the same bits.
// Least recently used entries go first once the cache holds more than its budget.
struct InverseCache {
  explicit InverseCache(size_t budgetBytes = 64u << 20) : budget(budgetBytes) {}
  struct Entry {
    std::vector<float> weights;  // gamma, then alpha_0 .. alpha_N-1, beta_0 .. beta_N-1
    cv::Mat inverse;
  };
  size_t budget;
  size_t bytes = 0;
  uint64_t hits = 0, misses = 0;
  std::list<Entry> entries;  // most recently used first
  std::unordered_multimap<size_t, std::list<Entry>::iterator> index;
};

// The external force: the unit vector field along the gradient of the edge map,
// 0 where the edge map is flat. Both components are CV_32FC1 of the edge map's size.
void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY);

// The fewest points for which the snake's banded matrix is defined: with fewer, the
// entries two rows off the diagonal fall onto the others.
constexpr int kSmallestBandedContour = 5;

// What one evolution did, for tests and benchmarks.
struct EvolutionStats {
  int steps = 0;
  std::vector<int> pointCounts;  // resampled point count of every step
  uint64_t inverseHits = 0, inverseMisses = 0;
};

// Moves the start contour to the object's boundary: resampling and one snake step
// at a time until the point count settles, the contour grows too large or
// collapses, or 200 steps have been taken. Returns the last step's contour; a
// contour resampled to fewer than five points is not stepped, and the contour of
// the step before (or the start contour) is returned.
cv::Mat evolveContour(const cv::Mat& edgeMap, const cv::Mat& contour, int spacing,
                      const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                      const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                      double viscosity, EvolutionStats* stats = nullptr);

// Ten semi-implicit sub-iterations of the snake under tension, bending, the image
// force (forceX, forceY) and the balloon pressure, with per-point weights read from
// the four maps. Returns a new contour with the same number of points; a contour of
// fewer than five points, for which the banded matrix is not defined, comes back
// unchanged. With a cache, inverses already computed are reused instead of
// recomputed; the result is the same bit for bit.
cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                  const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                  double viscosity, InverseCache* cache = nullptr);

// The inverse for these weights from the cache, or computed by `invert` and kept.
const cv::Mat& cachedInverse(InverseCache& cache, std::vector<float> weights,
                             const std::function<cv::Mat()>& invert);
