#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "image_sweep.h"

// How a snake step solves its linear system (K + gamma I) v = r: by the dense SVD
// inverse in single precision, or directly in double precision on the band.
enum class Solver { Svd, Banded };

// The most points a contour may start with on a solver, and the most a growing
// contour is still stepped with once the growth test is about to stop it.
int contourPointLimit(Solver solver);

// The cyclic pentadiagonal snake matrix A = K + gamma I factored for direct solves in
// double precision. Its leading n - 2 rows and columns form a plain band (the
// wrap-around couples only to the last two points), so they take a banded Cholesky
// factorisation; the last two points follow from the 2 x 2 Schur complement.
struct BandedFactors {
  int n = 0;
  std::vector<double> band;     // Cholesky factor of the leading block, lower band storage
  std::vector<double> border;   // the leading block's columns of the last two points
  std::vector<double> coupled;  // the leading block's inverse times `border`
  double schur[3] = {0, 0, 0};  // Cholesky factor of the Schur complement: l00, l10, l11
};

// Factors A for the weights alpha_i, beta_i of n >= 5 points; false when A is not
// positive definite (a negative weight can make it so).
bool factorBandedSystem(const std::vector<float>& alpha, const std::vector<float>& beta,
                        double viscosity, BandedFactors& factors);

// Solves L L^T x = b in place with the leading block's Cholesky factor L (`band`, in
// lower band storage) for `columns` right-hand sides of m values each, `stride`
// values apart.
void substituteBand(int m, const std::vector<double>& band, double* values, int columns,
                    int stride);

// Solves A v = r in place for `columns` right-hand sides stored one after another,
// each of the factors' n values.
void solveBandedSystem(const BandedFactors& factors, std::vector<double>& values, int columns);

// A = K + gamma I for one set of weights, made ready to solve with: the banded
// factors, or the dense SVD inverse when the step inverts (the SVD solver, or a
// factorisation that failed).
struct PreparedSystem {
  cv::Mat inverse;  // N x N CV_32FC1, or empty when solved on the band
  BandedFactors factors;
  size_t bytes() const;
};

// The systems already prepared in one evolution. A depends only on the point count,
// the elasticity and rigidity read at the points and gamma, so the same weights give
// the same matrix and, reused, the same bits. Least recently used entries go first
// once the cache holds more than its budget.
struct SystemCache {
  explicit SystemCache(size_t budgetBytes = 64u << 20) : budget(budgetBytes) {}
  struct Entry {
    std::vector<float> weights;  // gamma, then alpha_0 .. alpha_N-1, beta_0 .. beta_N-1
    PreparedSystem system;
  };
  size_t budget;
  size_t bytes = 0;
  uint64_t hits = 0, misses = 0;
  uint64_t fallbacks = 0;    // banded factorisations that failed and were inverted instead
  std::list<Entry> entries;  // most recently used first
  std::unordered_multimap<size_t, std::list<Entry>::iterator> index;
};

// The system for these weights from the cache, or made by `prepare` and kept.
const PreparedSystem& cachedSystem(SystemCache& cache, std::vector<float> weights,
                                   const std::function<PreparedSystem()>& prepare);

// The four weights of every contour point, read at the pixel under it.
struct PointWeights {
  std::vector<float> alpha, beta, kappa, pressure;
};

// Where a snake step reads its weights: fills `weights` for the points (xs, ys), each
// read at pixelUnder its point. The four parameter maps are one such source; a rule
// evaluated at single pixels gives the same weights without the maps.
using WeightReader =
    std::function<void(const cv::Mat& xs, const cv::Mat& ys, PointWeights& weights)>;

// The pixel whose weights a point at (x, y) reads: coordinates clamped to the image
// and truncated.
cv::Point pixelUnder(float x, float y, cv::Size imageSize);

// Reads the weights from the four maps (sharing their data).
WeightReader mapWeightReader(const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                             const cv::Mat& externalWeightMap, const cv::Mat& pressureMap);

// The external force: the unit vector field along the gradient of the edge map,
// 0 where the edge map is flat. Both components are CV_32FC1 of the edge map's size.
void buildForceField(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY);

// The same as a sweep of rows that fills forceX and forceY (made here), for a caller
// that runs it beside other work.
RowSweep forceFieldSweep(const cv::Mat& edgeMap, cv::Mat& forceX, cv::Mat& forceY);

// The fewest points for which the snake's banded matrix is defined: with fewer, the
// entries two rows off the diagonal fall onto the others.
constexpr int kSmallestBandedContour = 5;

enum class StopReason { Settled, StepLimit, Exceeded, Collapsed, Cancelled };

// The line the evolution writes for a stop, without its line end; "" for the stops
// that write none.
const char* stopLine(StopReason reason);

// Called after every snake step with its number (from 1) and its contour; true
// stops the evolution there.
using StepObserver = std::function<bool(int step, const cv::Mat& contour)>;

// Applied to every step's contour before anything else sees it (the loop removal of
// the region force); none in the specified model.
using ContourRepair = std::function<cv::Mat(const cv::Mat& contour)>;

struct EvolutionSettings {
  Solver solver = Solver::Svd;
  bool writeLines = true;  // the stop lines on standard output
  StepObserver onStep;
  ContourRepair repair = nullptr;
};

// What one evolution did.
struct EvolutionStats {
  int steps = 0;
  StopReason stop = StopReason::Settled;
  std::vector<int> pointCounts;  // resampled point count of every step
  uint64_t systemHits = 0, systemMisses = 0;
};

// Moves the start contour to the object's boundary: resampling and one snake step
// at a time until the point count settles, the contour grows too large or
// collapses, or 200 steps have been taken. Returns the last step's contour, except
// that a contour resampled to fewer than five points, or one that has grown past
// both the growth limit and the solver's point limit, is not stepped: the contour of
// the step before (or the start contour) is returned.
cv::Mat evolveContour(const cv::Mat& edgeMap, const cv::Mat& contour, int spacing,
                      const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                      const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                      double viscosity, EvolutionStats* stats = nullptr,
                      const EvolutionSettings& settings = {});

// The same from a force field made beforehand (buildForceField of the edge map) and
// weights read through `weights`; the image's size is the force field's.
cv::Mat evolveContour(const cv::Mat& forceX, const cv::Mat& forceY, const cv::Mat& contour,
                      int spacing, const WeightReader& weights, double viscosity,
                      EvolutionStats* stats, const EvolutionSettings& settings);

// Ten semi-implicit sub-iterations of the snake under tension, bending, the image
// force (forceX, forceY) and the balloon pressure, with per-point weights read from
// the four maps. Returns a new contour with the same number of points; a contour of
// fewer than five points, for which the banded matrix is not defined, comes back
// unchanged. With a cache, systems already prepared are reused instead of made
// again; the result is the same bit for bit.
cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                  const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                  double viscosity, SystemCache* cache = nullptr, Solver solver = Solver::Svd);
cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const WeightReader& weights, double viscosity, SystemCache* cache,
                  Solver solver);
