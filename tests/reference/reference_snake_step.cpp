/*
 * Moves a closed contour through ten implicit sub-iterations. Each one reads the weight maps at
 * the current points, fills a cyclic band matrix, adds the viscosity to its diagonal and applies
 * the inverse to one right-hand side for x and one for y. The new points are clamped to the
 * field's size before the next sub-iteration samples the maps at them.
 */
#include "reference_snake_step.h"

#include <cmath>
#include <vector>

#include "contour/contour.h"

namespace {

// The clamp comes before the cast, and the cast truncates rather than rounds: 7.9 reads column 7.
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

// Assigns the five entries of each row, so k needs no clearing between sub-iterations: the same
// cells are overwritten each time. With alpha and beta 1 everywhere a row reads 1, -5, 8, -5, 1;
// its sum is 0, so K does not resist a shift of the whole contour.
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

// The second modulo lifts negative indices back into range: for n = 5, i = 0 and offset -1, -1
// becomes 4, the last point.
cv::Mat cyclicShift(const cv::Mat& v, int offset) {
  const int n = v.rows;
  cv::Mat shifted(n, 1, CV_32FC1);
  for (int i = 0; i < n; ++i) shifted.at<float>(i) = v.at<float>(((i + offset) % n + n) % n);
  return shifted;
}

// The chord between a point's two neighbours stands for the tangent, and (dy, -dx) over its length
// is the normal: a chord of (3, 4) gives (0.8, -0.6).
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
    // Coinciding neighbours define no direction, so the quotients are passed over and the point
    // gets no pressure.
    const bool degenerate = length.at<float>(i) == 0.0f;
    const double normalX = degenerate ? 0.0 : nx.at<float>(i);
    const double normalY = degenerate ? 0.0 : -ny.at<float>(i);
    bx.at<float>(i) = static_cast<float>(pressure[i] * normalX);
    by.at<float>(i) = static_cast<float>(pressure[i] * normalY);
  }
}

cv::Mat imageForce(const cv::Mat& field, const cv::Mat& x, const cv::Mat& y,
                   const std::vector<float>& weight) {
  cv::Mat force = sampleField(field, x, y);
  for (int i = 0; i < force.rows; ++i) {
    // The minus sign makes a positive weight push against the sampled field.
    force.at<float>(i) = static_cast<float>(-(static_cast<double>(weight[i]) * force.at<float>(i)));
  }
  return force;
}

cv::Mat rightHandSide(const cv::Mat& v, double viscosity, const cv::Mat& f, const cv::Mat& b) {
  cv::Mat rhs(v.rows, 1, CV_32FC1);
  for (int i = 0; i < v.rows; ++i) rhs.at<float>(i) = static_cast<float>(viscosity * v.at<float>(i));
  cv::add(rhs, f, rhs);
  cv::add(rhs, b, rhs);
  return rhs;
}

}  // namespace

cv::Mat referenceSnakeStep(const cv::Mat& contour, const cv::Mat& forceX, const cv::Mat& forceY,
                           const cv::Mat& elasticityMap, const cv::Mat& rigidityMap,
                           const cv::Mat& externalWeightMap, const cv::Mat& pressureMap,
                           double viscosity) {
  const int n = contour.rows;
  // From five points on, a row's five columns are distinct; with four, i + 2 and i - 2 would be
  // one cell and the later assignment would replace the earlier.
  if (n < 5) return contour.clone();
  const int width = forceX.cols, height = forceY.rows;
  cv::Mat x = contour.col(0).clone(), y = contour.col(1).clone();
  cv::Mat k = cv::Mat::zeros(n, n, CV_32FC1);
  const cv::Mat scaledIdentity = cv::Mat::eye(n, n, CV_32FC1) * viscosity;
  for (int iteration = 0; iteration < 10; ++iteration) {
    fillBand(k, valuesAt(elasticityMap, x, y), valuesAt(rigidityMap, x, y));
    cv::Mat a, inverse;
    cv::add(k, scaledIdentity, a);
    cv::invert(a, inverse, cv::DECOMP_SVD);
    const std::vector<float> kappa = valuesAt(externalWeightMap, x, y);
    const std::vector<float> pressure = valuesAt(pressureMap, x, y);
    cv::Mat bx, by;
    pressureForce(x, y, pressure, bx, by);
    // Both right-hand sides are made before x is overwritten, because ry too samples its force and
    // pressure at the old x.
    const cv::Mat rx = rightHandSide(x, viscosity, imageForce(forceX, x, y, kappa), bx);
    const cv::Mat ry = rightHandSide(y, viscosity, imageForce(forceY, x, y, kappa), by);
    cv::gemm(inverse, rx, 1.0, cv::noArray(), 0.0, x);
    cv::gemm(inverse, ry, 1.0, cv::noArray(), 0.0, y);
    for (int i = 0; i < n; ++i) {
      x.at<float>(i) = clampCoordinate(x.at<float>(i), width);
      y.at<float>(i) = clampCoordinate(y.at<float>(i), height);
    }
  }
  cv::Mat result(n, 2, CV_32FC1);
  // result.col(0) is a header on result's own data; as size and type match, copyTo writes through
  // it instead of allocating.
  x.copyTo(result.col(0));
  y.copyTo(result.col(1));
  return result;
}
