#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "contour/contour.h"
#include "evolution/evolution.h"
#include "reference_snake_step.h"
#include "stdout_capture.h"
#include "test_support.h"

namespace {

const double kViscosity = 1.8;

// Equally spaced points on a circle; clockwise as seen on the image (y downward)
// unless `anticlockwise`.
cv::Mat circle(double cx, double cy, double radius, int points, bool anticlockwise = false) {
  cv::Mat contour(points, 2, CV_32FC1);
  for (int i = 0; i < points; ++i) {
    const double angle = (anticlockwise ? -2 : 2) * CV_PI * i / points;
    contour.at<float>(i, 0) = static_cast<float>(cx + radius * std::cos(angle));
    contour.at<float>(i, 1) = static_cast<float>(cy + radius * std::sin(angle));
  }
  return contour;
}

cv::Mat uniform(cv::Size size, double value) { return cv::Mat(size, CV_32FC1, cv::Scalar(value)); }

struct Maps {
  cv::Mat forceX, forceY, alpha, beta, kappa, pressure;
};

// Force components of zero and uniform weights, unless a test sets them otherwise.
Maps uniformMaps(cv::Size size, double alpha, double beta, double kappa, double pressure) {
  return {uniform(size, 0), uniform(size, 0), uniform(size, alpha), uniform(size, beta),
          uniform(size, kappa), uniform(size, pressure)};
}

cv::Mat step(const cv::Mat& contour, const Maps& m, SystemCache* cache = nullptr) {
  return snakeStep(contour, m.forceX, m.forceY, m.alpha, m.beta, m.kappa, m.pressure, kViscosity,
                   cache);
}

cv::Point2d centroid(const cv::Mat& contour) {
  const cv::Scalar mean = cv::mean(contour.reshape(2));
  return {mean[0], mean[1]};
}

std::vector<double> radii(const cv::Mat& contour, cv::Point2d centre) {
  std::vector<double> r;
  for (const auto& p : pointsOf(contour)) r.push_back(std::hypot(p.first - centre.x, p.second - centre.y));
  return r;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

const cv::Size kImage(200, 200);

TEST(SnakeStep, ZeroMapsLeaveThePointsWhereTheyAre) {
  const cv::Mat contour = circle(100, 100, 30, 40);
  const cv::Mat input = contour.clone();
  const cv::Mat moved = step(contour, uniformMaps(kImage, 0, 0, 0, 0));
  ASSERT_EQ(moved.rows, contour.rows);
  EXPECT_LT(cv::norm(moved, contour, cv::NORM_INF), 1e-4);
  EXPECT_TRUE(sameBits(contour, input)) << "input changed";
}

TEST(SnakeStep, InternalForcesKeepTheMeanAndCommuteWithShifts) {
  // Irregular points, uniform alpha and beta, no image force and no pressure.
  const cv::Mat contour = contourOf({{60, 50}, {90, 45}, {130, 70}, {140, 120}, {100, 150},
                                     {70, 140}, {55, 100}, {50, 75}});
  const Maps maps = uniformMaps(kImage, 1.0, 0.6, 0, 0);
  const cv::Mat moved = step(contour, maps);
  const cv::Point2d before = centroid(contour), after = centroid(moved);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);

  cv::Mat shifted = contour.clone();
  shifted.col(0) += 17;
  shifted.col(1) -= 9;
  cv::Mat expected = moved.clone();
  expected.col(0) += 17;
  expected.col(1) -= 9;
  EXPECT_LT(cv::norm(step(shifted, maps), expected, cv::NORM_INF), 1e-3);
}

TEST(SnakeStep, PressureAloneMovesACircleRadiallyByTenPOverGamma) {
  const double p = 0.9;  // 10 p / gamma = 5 pixels per call
  for (const bool anticlockwise : {false, true}) {
    SCOPED_TRACE(anticlockwise ? "anticlockwise shrinks" : "clockwise grows");
    const cv::Mat moved = step(circle(100, 100, 30, 48, anticlockwise), uniformMaps(kImage, 0, 0, 0, p));
    const cv::Point2d centre = centroid(moved);
    EXPECT_NEAR(centre.x, 100, 1e-3);
    EXPECT_NEAR(centre.y, 100, 1e-3);
    for (double r : radii(moved, {100, 100})) EXPECT_NEAR(r, anticlockwise ? 25 : 35, 1e-3);
  }
}

TEST(SnakeStep, TensionShrinksACircleEvenly) {
  const cv::Mat contour = circle(100, 100, 40, 50);
  const cv::Mat moved = step(contour, uniformMaps(kImage, 0.5, 0.3, 0, 0));
  const std::vector<double> r = radii(moved, centroid(moved));
  EXPECT_LT(r[0], 40 - 0.1);
  for (double ri : r) EXPECT_NEAR(ri, r[0], 5e-3);
  const std::vector<PointF> p = pointsOf(moved);
  const double side = std::hypot(p[1].first - p[0].first, p[1].second - p[0].second);
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& q = p[(i + 1) % p.size()];
    EXPECT_NEAR(std::hypot(q.first - p[i].first, q.second - p[i].second), side, 5e-3);
  }
}

TEST(SnakeStep, PointsPushedPastTheBorderEndExactlyOnIt) {
  const cv::Mat moved = step(circle(100, 100, 90, 60), uniformMaps(kImage, 0, 0, 0, 5.0));
  bool onBorder[4] = {false, false, false, false};
  for (const auto& p : pointsOf(moved)) {
    ASSERT_GE(p.first, 0);
    ASSERT_LE(p.first, 199);
    ASSERT_GE(p.second, 0);
    ASSERT_LE(p.second, 199);
    onBorder[0] |= p.first == 0;
    onBorder[1] |= p.first == 199;
    onBorder[2] |= p.second == 0;
    onBorder[3] |= p.second == 199;
  }
  for (bool b : onBorder) EXPECT_TRUE(b);
}

// Maps that differ across the image: the left half flexible, the right stiff.
Maps halfPlaneMaps() {
  Maps m = uniformMaps(kImage, 1.0, 1.0, 0.8, -0.3);
  m.alpha.colRange(0, 100).setTo(0.2);
  m.beta.colRange(0, 100).setTo(0.2);
  m.kappa.colRange(0, 100).setTo(1.0);
  m.pressure.colRange(0, 100).setTo(0.05);
  for (int y = 0; y < kImage.height; ++y)
    for (int x = 0; x < kImage.width; ++x) {
      m.forceX.at<float>(y, x) = static_cast<float>(std::cos(x * 0.1));
      m.forceY.at<float>(y, x) = static_cast<float>(std::sin(y * 0.07));
    }
  return m;
}

TEST(SnakeStep, SameInputSameOutputAndReusedInversesChangeNoBit) {
  const Maps maps = halfPlaneMaps();
  cv::Mat plain = circle(95, 100, 40, 64), cached = plain.clone();
  const cv::Mat again = step(plain, maps);
  EXPECT_TRUE(sameBits(step(plain, maps), again));

  SystemCache cache;
  for (int i = 0; i < 6; ++i) {
    plain = step(plain, maps);
    cached = step(cached, maps, &cache);
    ASSERT_TRUE(sameBits(plain, cached)) << "step " << i;
  }
  EXPECT_GT(cache.hits, 0u);
  EXPECT_GT(cache.misses, 1u);  // the weights changed as points crossed x = 100
}

// Maps whose every value differs: weights between the library's two values and
// beyond, a force field of unit-ish vectors that turn from pixel to pixel.
Maps randomMaps(cv::Size size, unsigned seed) {
  cv::RNG random(seed);
  Maps m = uniformMaps(size, 0, 0, 0, 0);
  random.fill(m.forceX, cv::RNG::UNIFORM, -1.0, 1.0);
  random.fill(m.forceY, cv::RNG::UNIFORM, -1.0, 1.0);
  random.fill(m.alpha, cv::RNG::UNIFORM, 0.1, 1.5);
  random.fill(m.beta, cv::RNG::UNIFORM, 0.1, 1.5);
  random.fill(m.kappa, cv::RNG::UNIFORM, 0.0, 2.0);
  random.fill(m.pressure, cv::RNG::UNIFORM, -1.0, 1.0);
  return m;
}

TEST(SnakeStep, KeepsTheBitsOfTheArrayFormulation) {
  cv::Mat pinched = circle(100, 100, 30, 40);
  pinched.row(9).copyTo(pinched.row(11));  // point 10's neighbours coincide
  const struct {
    const char* name;
    cv::Mat contour;
    Maps maps;
  } cases[] = {
      {"five points", circle(100, 100, 20, 5), halfPlaneMaps()},
      {"six points", circle(100, 100, 20, 6), randomMaps(kImage, 1)},
      {"seven points", circle(98.5, 101.25, 20, 7), randomMaps(kImage, 2)},
      {"across the mask boundary", circle(95, 100, 40, 64), halfPlaneMaps()},
      {"random maps", circle(100, 100, 60, 160), randomMaps(kImage, 3)},
      {"pushed past the border", circle(100, 100, 95, 120), uniformMaps(kImage, 0.2, 0.2, 0, 30)},
      {"coincident neighbours", pinched, uniformMaps(kImage, 1, 1, 0.8, 0.5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Maps& m = c.maps;
    const cv::Mat expected = referenceSnakeStep(c.contour, m.forceX, m.forceY, m.alpha, m.beta,
                                                m.kappa, m.pressure, kViscosity);
    EXPECT_TRUE(sameBits(step(c.contour, m), expected));
    SystemCache cache;
    cv::Mat once = step(c.contour, m, &cache);
    EXPECT_TRUE(sameBits(once, expected)) << "with the cache";
  }
}

TEST(SnakeStep, TooFewPointsForTheBandComeBackUnchanged) {
  for (int n : {1, 2, 4}) {
    const cv::Mat contour = circle(100, 100, 10, n);
    EXPECT_TRUE(sameBits(step(contour, uniformMaps(kImage, 1, 1, 1, 1)), contour)) << n;
  }
}

TEST(SystemCache, EvictsTheLeastRecentlyUsedBeyondItsBudget) {
  // Room for two entries of a 4 x 4 inverse and one weight each.
  SystemCache cache(2 * (16 + 1) * sizeof(float));
  int computed = 0;
  auto prepare = [&] {
    ++computed;
    PreparedSystem system;
    system.inverse = cv::Mat::eye(4, 4, CV_32FC1);
    return system;
  };
  cachedSystem(cache, {1}, prepare);
  cachedSystem(cache, {2}, prepare);
  cachedSystem(cache, {1}, prepare);  // hit; {2} is now the oldest
  cachedSystem(cache, {3}, prepare);  // evicts {2}
  cachedSystem(cache, {1}, prepare);
  EXPECT_EQ(computed, 3);
  cachedSystem(cache, {2}, prepare);
  EXPECT_EQ(computed, 4);
  EXPECT_EQ(cache.hits, 2u);
  EXPECT_LE(cache.bytes, cache.budget);
}

TEST(ForceField, UnitVectorsAlongTheGradientAndZeroWhereFlat) {
  cv::Mat edgeMap = cv::Mat::zeros(20, 30, CV_32FC1);
  for (int y = 0; y < 20; ++y)
    for (int x = 10; x < 30; ++x) edgeMap.at<float>(y, x) = static_cast<float>(3 * (x - 10) + 4 * y);
  cv::Mat fx, fy;
  buildForceField(edgeMap, fx, fy);
  EXPECT_EQ(fx.at<float>(10, 3), 0.0f);  // flat
  EXPECT_EQ(fy.at<float>(10, 3), 0.0f);
  EXPECT_NEAR(fx.at<float>(10, 20), 0.6, 1e-6);
  EXPECT_NEAR(fy.at<float>(10, 20), 0.8, 1e-6);
  EXPECT_NEAR(fx.at<float>(0, 29), 0.6, 1e-6);  // replicated border: half slopes, same direction
  EXPECT_NEAR(fy.at<float>(0, 29), 0.8, 1e-6);
}

// The evolution, observed through its statistics and its standard output.
struct Evolution {
  cv::Mat contour;
  EvolutionStats stats;
  std::string out;
};

Evolution evolve(const cv::Mat& edgeMap, const cv::Mat& start, int spacing, const Maps& m,
                 const EvolutionSettings& settings = {}) {
  Evolution e;
  e.out = captureStandardOutput([&] {
    e.contour = evolveContour(edgeMap, start, spacing, m.alpha, m.beta, m.kappa, m.pressure,
                              kViscosity, &e.stats, settings);
  });
  return e;
}

// An edge map rising to the right: the force field is (1, 0) everywhere.
cv::Mat rampToTheRight(cv::Size size) {
  cv::Mat edgeMap(size, CV_32FC1);
  for (int x = 0; x < size.width; ++x) edgeMap.col(x).setTo(x);
  return edgeMap;
}

TEST(EvolveContour, AConstantPointCountStopsAfterNineteenStepsSilently) {
  // The image force alone carries the contour 1 pixel left per step without
  // changing its shape or its count of 100 points.
  const cv::Size size(300, 200);
  Maps maps = uniformMaps(size, 0, 0, 0.18, 0);
  const cv::Mat start = resampleContour(circle(180, 100, 32, 400), 2, size.height, size.width);
  ASSERT_GT(start.rows, 80);
  const Evolution e = evolve(rampToTheRight(size), start, 2, maps);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.stats.steps, 19);
  EXPECT_EQ(e.stats.stop, StopReason::Settled);
  EXPECT_EQ(e.stats.pointCounts, std::vector<int>(19, start.rows));
  EXPECT_NEAR(centroid(start).x - centroid(e.contour).x, 19.0, 0.05);
}

TEST(EvolveContour, ACountThatKeepsChangingRunsTwoHundredSteps) {
  // Slow inflation: the point count grows now and then but never settles or
  // reaches five times its start.
  const cv::Size size(400, 400);
  const Maps maps = uniformMaps(size, 0, 0, 0, 0.02);
  const cv::Mat start = resampleContour(circle(200, 200, 40, 400), 2, size.height, size.width);
  const Evolution e = evolve(cv::Mat::zeros(size, CV_32FC1), start, 2, maps);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.stats.steps, 200);
  EXPECT_EQ(e.stats.stop, StopReason::StepLimit);
  EXPECT_GT(e.stats.pointCounts.back(), start.rows);
}

TEST(EvolveContour, GrowthLimitsOfBothPhases) {
  // A start contour of 60 points is resampled at every pixel while it has at most
  // 80: the limit is 600 points then, and 300 once the spacing applies.
  const cv::Size size(400, 400);
  const cv::Mat start = resampleContour(circle(200, 200, 9.47, 200), 1, size.height, size.width);
  ASSERT_EQ(start.rows, 60);
  struct Case {
    double pressure;
    int steps;
  };
  // 10 p / gamma per step: p = 11.2 inflates to about 450 points (under 600, so a
  // second step at the spacing, over 300); p = 16.3 to about 630 at once.
  for (const Case c : {Case{11.2, 3}, Case{16.3, 2}}) {
    SCOPED_TRACE(c.pressure);
    const Evolution e = evolve(cv::Mat::zeros(size, CV_32FC1), start, 1, uniformMaps(size, 0, 0, 0, c.pressure));
    EXPECT_EQ(e.out, "exceeded 5*initialSnakePoints\n");
    EXPECT_EQ(e.stats.steps, c.steps);
    EXPECT_EQ(e.stats.stop, StopReason::Exceeded);
  }
}

TEST(EvolveContour, CollapseIsReportedAfterTheFirstStep) {
  const cv::Size size(50, 50);
  // 8 pixels around, so 9 points at p = 1: the last repeats the first.
  const cv::Mat square = contourOf({{20, 20}, {22, 20}, {22, 22}, {20, 22}});
  const Evolution e = evolve(cv::Mat::zeros(size, CV_32FC1), square, 1, uniformMaps(size, 1, 1, 1, 0));
  EXPECT_EQ(e.out, "the contour collapsed to itself\n");
  EXPECT_EQ(e.stats.steps, 1);
  EXPECT_EQ(e.contour.rows, 9);
}

TEST(EvolveContour, AContourOfFewerThanFivePointsIsNotStepped) {
  const cv::Size size(50, 50);
  for (const cv::Mat& start : {contourOf({{20, 20}, {21, 20}, {21, 21}}), contourOf({{20, 20}})}) {
    const Evolution e = evolve(cv::Mat::zeros(size, CV_32FC1), start, 1, uniformMaps(size, 1, 1, 1, 0));
    EXPECT_EQ(e.out, "the contour collapsed to itself\n");
    EXPECT_EQ(e.stats.steps, 0);
    EXPECT_TRUE(sameBits(e.contour, start)) << "the start contour comes back";
  }
}

TEST(EvolveContour, TheObserverSeesEveryStepInOrderAndCanStopTheLoop) {
  const cv::Size size(300, 200);
  const Maps maps = uniformMaps(size, 0, 0, 0.18, 0);
  const cv::Mat start = resampleContour(circle(180, 100, 32, 400), 2, size.height, size.width);
  for (const Solver solver : {Solver::Svd, Solver::Banded}) {
    std::vector<int> seen;
    cv::Mat third;
    EvolutionSettings settings;
    settings.solver = solver;
    settings.onStep = [&](int step, const cv::Mat& contour) {
      seen.push_back(step);
      if (step == 3) third = contour.clone();
      return false;
    };
    const Evolution whole = evolve(rampToTheRight(size), start, 2, maps, settings);
    EXPECT_EQ(seen.size(), 19u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1);

    settings.onStep = [](int step, const cv::Mat&) { return step == 3; };
    const Evolution cancelled = evolve(rampToTheRight(size), start, 2, maps, settings);
    EXPECT_EQ(cancelled.out, "");
    EXPECT_EQ(cancelled.stats.steps, 3);
    EXPECT_EQ(cancelled.stats.stop, StopReason::Cancelled);
    EXPECT_TRUE(sameBits(cancelled.contour, third)) << "the contour of step 3 comes back";
  }
}

TEST(EvolveContour, QuietWritesNoStopLine) {
  const cv::Size size(50, 50);
  const cv::Mat square = contourOf({{20, 20}, {22, 20}, {22, 22}, {20, 22}});
  EvolutionSettings quiet;
  quiet.writeLines = false;
  const Evolution e =
      evolve(cv::Mat::zeros(size, CV_32FC1), square, 1, uniformMaps(size, 1, 1, 1, 0), quiet);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.stats.stop, StopReason::Collapsed);
}

TEST(EvolveContour, AContourThatGrowsPastTheSolversLimitIsNotSteppedAgain) {
  // Points just left of x = 1000 are thrown to the left border and those right of it
  // to the right border, so the first step leaves a zigzag across the whole width:
  // resampled, hundreds of thousands of points, past the growth limit and past either
  // solver's point limit. That step is not taken; the first step's contour is
  // returned.
  const cv::Size size(2000, 200);
  const Maps maps = uniformMaps(size, 0, 0, 1e5, 0);
  cv::Mat valley(size, CV_32FC1);  // its force points away from x = 1000
  for (int x = 0; x < size.width; ++x) valley.col(x).setTo(std::abs(x - 1000));
  cv::Mat start(150, 2, CV_32FC1);
  for (int i = 0; i < start.rows; ++i) {
    start.at<float>(i, 0) = i % 2 == 0 ? 999.0f : 1001.0f;
    start.at<float>(i, 1) = static_cast<float>(i);
  }
  for (const Solver solver : {Solver::Svd, Solver::Banded}) {
    SCOPED_TRACE(solver == Solver::Svd ? "svd" : "banded");
    cv::Mat first;
    EvolutionSettings settings;
    settings.solver = solver;
    settings.onStep = [&](int, const cv::Mat& contour) {
      first = contour.clone();
      return false;
    };
    const Evolution e = evolve(valley, start, 1, maps, settings);
    EXPECT_EQ(e.out, "exceeded 5*initialSnakePoints\n");
    EXPECT_EQ(e.stats.stop, StopReason::Exceeded);
    EXPECT_EQ(e.stats.steps, 1);
    EXPECT_TRUE(sameBits(e.contour, first));
    EXPECT_GT(cv::norm(e.contour.col(0), cv::NORM_INF), 1990);  // the zigzag was made
  }
}

}  // namespace
