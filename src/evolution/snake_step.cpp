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

// The right-hand sides gamma * v + f + b of both coordinates, each formed in that
// order, with f = -kappa_i * s_i the sampled force direction weighted per point and
// b = p_i * n_i the balloon force along the unit normal (dy, -dx) / l of the chord
// between each point's neighbours (no force where the neighbours coincide). Every
// step is rounded to single precision where it is stored.
void rightHandSides(const cv::Mat& xs, const cv::Mat& ys, const cv::Mat& sampledX,
                    const cv::Mat& sampledY, const PointWeights& w, double viscosity,
                    cv::Mat& rx, cv::Mat& ry) {
  const int n = xs.rows;
  const float* x = xs.ptr<float>();
  const float* y = ys.ptr<float>();
  const float* sx = sampledX.ptr<float>();
  const float* sy = sampledY.ptr<float>();
  rx.create(n, 1, CV_32FC1);
  ry.create(n, 1, CV_32FC1);
  float* outX = rx.ptr<float>();
  float* outY = ry.ptr<float>();
  for (int i = 0; i < n; ++i) {
    const int prev = i == 0 ? n - 1 : i - 1, next = i == n - 1 ? 0 : i + 1;
    const float dx = x[next] - x[prev], dy = y[next] - y[prev];
    const float squaredX = dx * dx, squaredY = dy * dy;
    const float squared = squaredX + squaredY;
    const auto length = static_cast<float>(std::sqrt(static_cast<double>(squared)));
    const bool degenerate = length == 0.0f;
    const double normalX = degenerate ? 0.0 : dy / length;
    const double normalY = degenerate ? 0.0 : -(dx / length);
    const auto bx = static_cast<float>(w.pressure[i] * normalX);
    const auto by = static_cast<float>(w.pressure[i] * normalY);
    const auto fx = static_cast<float>(-(static_cast<double>(w.kappa[i]) * sx[i]));
    const auto fy = static_cast<float>(-(static_cast<double>(w.kappa[i]) * sy[i]));
    float sumX = static_cast<float>(viscosity * x[i]);
    float sumY = static_cast<float>(viscosity * y[i]);
    sumX += fx;
    sumY += fy;
    outX[i] = sumX + bx;
    outY[i] = sumY + by;
  }
}

void clampToImage(cv::Mat& x, cv::Mat& y, int width, int height) {
  for (int i = 0; i < x.rows; ++i) {
    x.at<float>(i) = clampCoordinate(x.at<float>(i), width);
    y.at<float>(i) = clampCoordinate(y.at<float>(i), height);
  }
}

}  // namespace

cv::Point pixelUnder(float x, float y, cv::Size imageSize) {
  return {static_cast<int>(clampCoordinate(x, imageSize.width)),
          static_cast<int>(clampCoordinate(y, imageSize.height))};
}

WeightReader mapWeightReader(const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                             const cv::Mat& externalWeightMap, const cv::Mat& pressureMap) {
  const cv::Size size = elasticityMap.size();
  CV_Assert(rigidityMap.size() == size && externalWeightMap.size() == size &&
            pressureMap.size() == size);
  return [=](const cv::Mat& xs, const cv::Mat& ys, PointWeights& w) {
    const float* x = xs.ptr<float>();
    const float* y = ys.ptr<float>();
    for (int i = 0; i < xs.rows; ++i) {
      const cv::Point p = pixelUnder(x[i], y[i], size);
      w.alpha[i] = elasticityMap.at<float>(p);
      w.beta[i] = rigidityMap.at<float>(p);
      w.kappa[i] = externalWeightMap.at<float>(p);
      w.pressure[i] = pressureMap.at<float>(p);
    }
  };
}

cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                  const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                  double viscosity, SystemCache* cache, Solver solver) {
  return snakeStep(contour, forceX, forceY,
                   mapWeightReader(elasticityMap, rigidityMap, externalWeightMap, pressureMap),
                   viscosity, cache, solver);
}

cv::Mat snakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                  const WeightReader& weights, double viscosity, SystemCache* cache,
                  Solver solver) {
  const int n = contour.rows;
  if (n < kSmallestBandedContour) return contour.clone();
  const int width = forceX.cols, height = forceY.rows;
  cv::Mat x = contour.col(0).clone(), y = contour.col(1).clone();
  SystemCache stepCache;
  SystemCache& systems = cache != nullptr ? *cache : stepCache;
  std::optional<DenseMatrices> dense;

  PointWeights w{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n),
                 std::vector<float>(n)};
  cv::Mat sampledX, sampledY, rx, ry;
  for (int iteration = 0; iteration < kSubIterations; ++iteration) {
    weights(x, y, w);
    std::vector<float> key{static_cast<float>(viscosity)};
    key.insert(key.end(), w.alpha.begin(), w.alpha.end());
    key.insert(key.end(), w.beta.begin(), w.beta.end());
    const PreparedSystem& system = cachedSystem(systems, std::move(key), [&] {
      return prepareSystem(solver, dense, w.alpha, w.beta, viscosity, systems);
    });

    sampleFields(forceX, forceY, x, y, sampledX, sampledY);
    rightHandSides(x, y, sampledX, sampledY, w, viscosity, rx, ry);
    solveSystem(system, rx, ry, x, y);
    clampToImage(x, y, width, height);
  }

  cv::Mat result(n, 2, CV_32FC1);
  x.copyTo(result.col(0));
  y.copyTo(result.col(1));
  return result;
}
