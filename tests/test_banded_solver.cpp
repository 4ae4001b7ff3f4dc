// The banded solver of the snake matrix, against dense solves and the SVD step.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "evolution/evolution.h"

extern "C" void dpbtrs_(const char* uplo, const int* n, const int* kd, const int* nrhs,
                        const double* ab, const int* ldab, double* b, const int* ldb, int* info,
                        size_t uploLength);

namespace {

const double kViscosity = 1.8;

// Weights that vary along the contour, between the library's two values and beyond.
void varyingWeights(int n, unsigned seed, std::vector<float>& alpha, std::vector<float>& beta) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> weight(0.05f, 2.0f);
  alpha.resize(n);
  beta.resize(n);
  for (int i = 0; i < n; ++i) {
    alpha[i] = weight(random);
    beta[i] = weight(random);
  }
}

// A = K + gamma I written out from the band entries of its rows, in double: the
// oracle the solver is held against.
cv::Mat denseSnakeMatrix(const std::vector<float>& alpha, const std::vector<float>& beta) {
  const int n = static_cast<int>(alpha.size());
  cv::Mat a = cv::Mat::zeros(n, n, CV_64FC1);
  for (int i = 0; i < n; ++i) {
    const int prev = (i + n - 1) % n, next = (i + 1) % n;
    const double ai = alpha[i], aNext = alpha[next], b = beta[i], bPrev = beta[prev],
                 bNext = beta[next];
    a.at<double>(i, i) += ai + aNext + bPrev + 4 * b + bNext + kViscosity;
    a.at<double>(i, next) += -aNext - 2 * b - 2 * bNext;
    a.at<double>(i, prev) += -ai - 2 * bPrev - 2 * b;
    a.at<double>(i, (i + 2) % n) += bNext;
    a.at<double>(i, (i + n - 2) % n) += bPrev;
  }
  return a;
}

std::vector<double> randomRightHandSides(int n, int columns, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-500.0, 500.0);
  std::vector<double> r(static_cast<size_t>(n) * columns);
  for (double& v : r) v = value(random);
  return r;
}

// |A v - r| / |r| over all columns, A applied as a dense matrix.
double relativeResidual(const cv::Mat& a, const std::vector<double>& v,
                        const std::vector<double>& r, int columns) {
  const int n = a.rows;
  double residual = 0, norm = 0;
  for (int c = 0; c < columns; ++c) {
    for (int i = 0; i < n; ++i) {
      double sum = -r[c * n + i];
      const double* row = a.ptr<double>(i);
      for (int j = 0; j < n; ++j) sum += row[j] * v[c * n + j];
      residual += sum * sum;
      norm += r[c * n + i] * r[c * n + i];
    }
  }
  return std::sqrt(residual / norm);
}

TEST(BandedSolver, SolvesTheCyclicSystemAsADenseSolveDoes) {
  // Five to seven points make the band wrap onto itself.
  for (int n : {5, 6, 7, 100, 5000}) {
    SCOPED_TRACE(n);
    std::vector<float> alpha, beta;
    varyingWeights(n, 7u + n, alpha, beta);
    BandedFactors factors;
    ASSERT_TRUE(factorBandedSystem(alpha, beta, kViscosity, factors));
    const std::vector<double> r = randomRightHandSides(n, 2, 11u + n);
    std::vector<double> v = r;
    solveBandedSystem(factors, v, 2);

    const cv::Mat a = denseSnakeMatrix(alpha, beta);
    EXPECT_LE(relativeResidual(a, v, r, 2), 1e-10);
    if (n > 100) continue;  // a dense solve of thousands of rows takes too long here
    for (int c = 0; c < 2; ++c) {
      const cv::Mat rhs(n, 1, CV_64FC1, const_cast<double*>(r.data()) + c * n);
      cv::Mat dense;
      ASSERT_TRUE(cv::solve(a, rhs, dense, cv::DECOMP_LU));
      for (int i = 0; i < n; ++i) EXPECT_NEAR(v[c * n + i], dense.at<double>(i), 1e-9) << i;
    }
  }
}

// Whether dpbtrs's triangular solves come from the reference BLAS (Debian keeps it
// in a folder of that name), whose operation order the substitution follows.
bool referenceBlasInUse() {
  Dl_info info{};
  void* symbol = dlsym(RTLD_DEFAULT, "dtbsv_");
  if (symbol == nullptr || dlsym(RTLD_DEFAULT, "openblas_get_config") != nullptr) return false;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
  char* resolved = realpath(info.dli_fname, nullptr);
  const bool reference = resolved != nullptr && std::strstr(resolved, "/blas/") != nullptr;
  std::free(resolved);
  return reference;
}

TEST(BandedSolver, TheSubstitutionKeepsTheBitsOfTheReferenceSolve) {
  if (!referenceBlasInUse()) GTEST_SKIP() << "the BLAS in use is not the reference one";
  for (int n : {5, 6, 7, 100, 5000}) {
    SCOPED_TRACE(n);
    std::vector<float> alpha, beta;
    varyingWeights(n, 3u + n, alpha, beta);
    BandedFactors factors;
    ASSERT_TRUE(factorBandedSystem(alpha, beta, kViscosity, factors));
    const int m = n - 2, columns = 2, bandwidth = 2, bandRows = 3;
    std::vector<double> ours = randomRightHandSides(m, columns, 5u + n);
    for (size_t i = 0; i < ours.size(); i += 3) ours[i] = 0.0;  // zeros take their own path
    std::vector<double> lapack = ours;
    substituteBand(m, factors.band, ours.data(), columns, m);
    int info = 0;
    dpbtrs_("L", &m, &bandwidth, &columns, factors.band.data(), &bandRows, lapack.data(), &m,
            &info, 1);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(std::memcmp(ours.data(), lapack.data(), ours.size() * sizeof(double)), 0);
  }
}

TEST(BandedSolver, RefusesAMatrixThatIsNotPositiveDefinite) {
  std::vector<float> alpha(50, -1.0f), beta(50, -1.0f);
  BandedFactors factors;
  EXPECT_FALSE(factorBandedSystem(alpha, beta, kViscosity, factors));
}

// --- one snake step with either solver ---

struct Maps {
  cv::Mat forceX, forceY, alpha, beta, kappa, pressure;
};

Maps uniformMaps(cv::Size size, double alpha, double beta, double kappa, double pressure) {
  auto field = [&](double v) { return cv::Mat(size, CV_32FC1, cv::Scalar(v)); };
  return {field(0), field(0), field(alpha), field(beta), field(kappa), field(pressure)};
}

cv::Mat step(const cv::Mat& contour, const Maps& m, Solver solver, SystemCache* cache = nullptr) {
  return snakeStep(contour, m.forceX, m.forceY, m.alpha, m.beta, m.kappa, m.pressure, kViscosity,
                   cache, solver);
}

cv::Mat wobblyCircle(double cx, double cy, double radius, int points) {
  cv::Mat contour(points, 2, CV_32FC1);
  for (int i = 0; i < points; ++i) {
    const double angle = 2 * CV_PI * i / points;
    const double r = radius * (1 + 0.1 * std::sin(5 * angle));
    contour.at<float>(i, 0) = static_cast<float>(cx + r * std::cos(angle));
    contour.at<float>(i, 1) = static_cast<float>(cy + r * std::sin(angle));
  }
  return contour;
}

TEST(SnakeStepSolvers, AgreeWithinTheRoundingOfTheSingleInverse) {
  // Uniform maps, so no point reads a weight across a mask boundary, and a smooth
  // force field, so that a small difference in position stays small in the force.
  const cv::Size size(300, 300);
  Maps maps = uniformMaps(size, 1.0, 1.0, 0.8, 0.3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      maps.forceX.at<float>(y, x) = static_cast<float>(std::cos(x * 0.02));
      maps.forceY.at<float>(y, x) = static_cast<float>(std::sin(y * 0.03));
    }
  // The SVD inverse is held in single precision: each of its entries is off by about
  // cond(A) * eps relative to the largest, with cond(A) <= (gamma + 4 alpha + 16 beta)
  // / gamma = 12.1 and eps = 2^-24. Applied to right-hand sides of up to gamma * 300
  // = 540, and summed over a row whose inverse entries decay geometrically (a few
  // tens of terms of weight), a sub-iteration moves a point by at most about
  // 12.1 * 6e-8 * 540 * 30 = 1.2e-2 pixels; A^-1 gamma is a contraction, so ten
  // sub-iterations add at most ten such errors. 0.1 pixels bounds that comfortably,
  // while a wrong solve moves points by whole pixels.
  const double tolerance = 0.1;
  for (int n : {5, 6, 7, 64, 500}) {
    SCOPED_TRACE(n);
    const cv::Mat start = wobblyCircle(150, 150, 20 + n / 10.0, n);
    const cv::Mat svd = step(start, maps, Solver::Svd);
    const cv::Mat banded = step(start, maps, Solver::Banded);
    EXPECT_LE(cv::norm(svd, banded, cv::NORM_INF), tolerance);
    EXPECT_GT(cv::norm(start, banded, cv::NORM_INF), 0.5);  // the step did move the points
  }
}

TEST(SnakeStepSolvers, AFailedFactorisationFallsBackToTheSvdInverse) {
  // Negative weights make A indefinite: the banded step inverts instead, and so
  // gives exactly the SVD step's bits.
  const cv::Size size(200, 200);
  const Maps maps = uniformMaps(size, -1.0, -1.0, 0.0, 0.1);
  const cv::Mat start = wobblyCircle(100, 100, 30, 40);
  SystemCache cache;
  const cv::Mat banded = step(start, maps, Solver::Banded, &cache);
  const cv::Mat svd = step(start, maps, Solver::Svd);
  ASSERT_EQ(banded.size(), svd.size());
  EXPECT_EQ(std::memcmp(banded.data, svd.data, banded.total() * banded.elemSize()), 0);
  EXPECT_GT(cache.fallbacks, 0u);
}

TEST(SnakeStepSolvers, TheBandedStepKeepsNoDenseMatrix) {
  const cv::Size size(200, 200);
  const Maps maps = uniformMaps(size, 1.0, 1.0, 0.0, 0.1);
  SystemCache cache;
  step(wobblyCircle(100, 100, 30, 400), maps, Solver::Banded, &cache);
  ASSERT_EQ(cache.entries.size(), 1u);  // uniform weights: one system for every sub-iteration
  EXPECT_TRUE(cache.entries.front().system.inverse.empty());
  EXPECT_LT(cache.bytes, 400u * 100);  // linear in the points, not 400 x 400 floats
  EXPECT_EQ(cache.fallbacks, 0u);
}

}  // namespace
