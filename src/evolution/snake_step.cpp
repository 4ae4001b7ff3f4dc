#include <cmath>
#include <optional>
#include <stdexcept>

#include "contour/contour.h"
#include "evolution/evolution.h"
#include "evolution/lapack.h"
#include "snake.h"

namespace {

const int kSubIterations = 10;
// The largest contour the SVD solver steps: five times its start limit.
const size_t kLargestDenseContour = 5 * SNAKE_MAX_CONTOUR_POINTS;

// The map's value at the pixel under (x, y), coordinates truncated; a point off the
// map reads its nearest edge.
float valueAt(const cv::Mat& map, float x, float y) {
  const auto column = static_cast<int>(clampCoordinate(x, map.cols));
  const auto row = static_cast<int>(clampCoordinate(y, map.rows));
  return map.at<float>(row, column);
}

std::vector<float> valuesAt(const cv::Mat& map, const cv::Mat& xs, const cv::Mat& ys) {
  std::vector<float> values(xs.rows);
  for (int i = 0; i < xs.rows; ++i) values[i] = valueAt(map, xs.at<float>(i), ys.at<float>(i));
  return values;
}

// Writes the five band entries of every row of the internal-force matrix; entries
// off the band keep the zero they were created with.
void fillBand(cv::Mat& k, const std::vector<float>& alpha, const std::vector<float>& beta) {
  const int n = k.rows;
  for (int i = 0; i < n; ++i) {
    const int prev = (i + n - 1) % n, next = (i + 1) % n;
    const double a = alpha[i], aNext = alpha[next];
    const double b = beta[i], bPrev = beta[prev], bNext = beta[next];
    k.at<float>(i, i) = static_cast<float>(a + aNext + bPrev + 4.0 * b + bNext);
    k.at<float>(i, next) = static_cast<float>(-aNext - 2.0 * b - 2.0 * bNext);
    k.at<float>(i, prev) = static_cast<float>(-a - 2.0 * bPrev - 2.0 * b);
    k.at<float>(i, (i + 2) % n) = static_cast<float>(bNext);
    k.at<float>(i, (i + n - 2) % n) = static_cast<float>(bPrev);
  }
}

// The N x N matrices of the SVD inversion, made on the first inversion of a step and
// reused by the later ones; K's entries off the band keep the zero they start with.
struct DenseMatrices {
  DenseMatrices(int n, double viscosity)
      : k(cv::Mat::zeros(n, n, CV_32FC1)),
        scaledIdentity(cv::Mat::eye(n, n, CV_32FC1) * viscosity),
        a(n, n, CV_32FC1) {}
  cv::Mat k, scaledIdentity, a;
};

cv::Mat invertSnakeMatrix(DenseMatrices& m, const std::vector<float>& alpha,
                          const std::vector<float>& beta) {
  fillBand(m.k, alpha, beta);
  cv::add(m.k, m.scaledIdentity, m.a);
  cv::Mat inverse;
  invertBySvd(m.a, inverse);
  return inverse;
}

// A banded factorisation fails only when A is not positive definite, which the
// library's own weights never make it; the SVD inversion then takes over.
PreparedSystem prepareSystem(Solver solver, std::optional<DenseMatrices>& dense,
                             const std::vector<float>& alpha, const std::vector<float>& beta,
                             double viscosity, SystemCache& cache) {
  PreparedSystem system;
  if (solver == Solver::Banded) {
    if (factorBandedSystem(alpha, beta, viscosity, system.factors)) return system;
    ++cache.fallbacks;
    system.factors = BandedFactors{};
    // The dense matrices of a contour this large would not fit in memory.
    if (alpha.size() > kLargestDenseContour) {
      throw std::length_error("snake matrix not positive definite and too large to invert");
    }
  }
  if (!dense) dense.emplace(static_cast<int>(alpha.size()), viscosity);
  system.inverse = invertSnakeMatrix(*dense, alpha, beta);
  return system;
}

// x = A^-1 rx and y = A^-1 ry: the specified product with the dense inverse, or the
// banded solve in double precision with the results stored as floats.
void solveSystem(const PreparedSystem& system, const cv::Mat& rx, const cv::Mat& ry, cv::Mat& x,
                 cv::Mat& y) {
  if (!system.inverse.empty()) {
    multiplyMatrices(system.inverse, rx, x);
    multiplyMatrices(system.inverse, ry, y);
    return;
  }
  const int n = rx.rows;
  std::vector<double> values(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    values[i] = rx.at<float>(i);
    values[n + i] = ry.at<float>(i);
  }
  solveBandedSystem(system.factors, values, 2);
  for (int i = 0; i < n; ++i) {
    x.at<float>(i) = static_cast<float>(values[i]);
    y.at<float>(i) = static_cast<float>(values[n + i]);
  }
}

// Neighbour i + offset of every element, indices taken cyclically.
cv::Mat cyclicShift(const cv::Mat& v, int offset) {
  const int n = v.rows;
  cv::Mat shifted(n, 1, CV_32FC1);
  for (int i = 0; i < n; ++i) shifted.at<float>(i) = v.at<float>(((i + offset) % n + n) % n);
  return shifted;
}

// The balloon force p_i * n_i along the unit normal (dy, -dx) / l of the chord
// between each point's neighbours; no force where the neighbours coincide.
void pressureForce(const cv::Mat& x, const cv::Mat& y, const std::vector<float>& pressure,
                   cv::Mat& bx, cv::Mat& by) {
  cv::Mat dx, dy, squaredX, squaredY, squared;
  cv::subtract(cyclicShift(x, 1), cyclicShift(x, -1), dx);
  cv::subtract(cyclicShift(y, 1), cyclicShift(y, -1), dy);
  cv::pow(dx, 2.0, squaredX);
  cv::pow(dy, 2.0, squaredY);
  cv::add(squaredX, squaredY, squared);
  cv::Mat length(x.rows, 1, CV_32FC1);
  for (int i = 0; i < x.rows; ++i) {
    length.at<float>(i) = static_cast<float>(std::sqrt(static_cast<double>(squared.at<float>(i))));
  }
  cv::Mat nx, ny;
  cv::divide(dy, length, nx);
  cv::divide(dx, length, ny);
  bx.create(x.rows, 1, CV_32FC1);
  by.create(x.rows, 1, CV_32FC1);
  for (int i = 0; i < x.rows; ++i) {
    const bool degenerate = length.at<float>(i) == 0.0f;
    const double normalX = degenerate ? 0.0 : nx.at<float>(i);
    const double normalY = degenerate ? 0.0 : -ny.at<float>(i);
    bx.at<float>(i) = static_cast<float>(pressure[i] * normalX);
    by.at<float>(i) = static_cast<float>(pressure[i] * normalY);
  }
}

// -kappa_i * s_i: the sampled force direction weighted per point.
cv::Mat imageForce(const cv::Mat& field, const cv::Mat& x, const cv::Mat& y,
                   const std::vector<float>& weight) {
  cv::Mat force = sampleField(field, x, y);
  for (int i = 0; i < force.rows; ++i) {
    force.at<float>(i) = static_cast<float>(-(static_cast<double>(weight[i]) * force.at<float>(i)));
  }
  return force;
}

// gamma * v + f + b, formed in that order.
cv::Mat rightHandSide(const cv::Mat& v, double viscosity, const cv::Mat& f, const cv::Mat& b) {
  cv::Mat rhs(v.rows, 1, CV_32FC1);
  for (int i = 0; i < v.rows; ++i) rhs.at<float>(i) = static_cast<float>(viscosity * v.at<float>(i));
  cv::add(rhs, f, rhs);
  cv::add(rhs, b, rhs);
  return rhs;
}

void clampToImage(cv::Mat& x, cv::Mat& y, int width, int height) {
  for (int i = 0; i < x.rows; ++i) {
    x.at<float>(i) = clampCoordinate(x.at<float>(i), width);
    y.at<float>(i) = clampCoordinate(y.at<float>(i), height);
  }
}

}  // namespace

cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                  const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                  double viscosity, SystemCache* cache, Solver solver) {
  const int n = contour.rows;
  if (n < kSmallestBandedContour) return contour.clone();
  const int width = forceX.cols, height = forceY.rows;
  cv::Mat x = contour.col(0).clone(), y = contour.col(1).clone();
  SystemCache stepCache;
  SystemCache& systems = cache != nullptr ? *cache : stepCache;
  std::optional<DenseMatrices> dense;

  for (int iteration = 0; iteration < kSubIterations; ++iteration) {
    const std::vector<float> alpha = valuesAt(elasticityMap, x, y);
    const std::vector<float> beta = valuesAt(rigidityMap, x, y);
    std::vector<float> weights{static_cast<float>(viscosity)};
    weights.insert(weights.end(), alpha.begin(), alpha.end());
    weights.insert(weights.end(), beta.begin(), beta.end());
    const PreparedSystem& system = cachedSystem(systems, std::move(weights), [&] {
      return prepareSystem(solver, dense, alpha, beta, viscosity, systems);
    });

    const std::vector<float> kappa = valuesAt(externalWeightMap, x, y);
    const std::vector<float> pressure = valuesAt(pressureMap, x, y);
    const cv::Mat fx = imageForce(forceX, x, y, kappa);
    const cv::Mat fy = imageForce(forceY, x, y, kappa);
    cv::Mat bx, by;
    pressureForce(x, y, pressure, bx, by);
    const cv::Mat rx = rightHandSide(x, viscosity, fx, bx);
    const cv::Mat ry = rightHandSide(y, viscosity, fy, by);

    solveSystem(system, rx, ry, x, y);
    clampToImage(x, y, width, height);
  }

  cv::Mat result(n, 2, CV_32FC1);
  x.copyTo(result.col(0));
  y.copyTo(result.col(1));
  return result;
}
