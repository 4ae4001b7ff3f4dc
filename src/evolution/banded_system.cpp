#include <cmath>

#include "evolution/evolution.h"
#include "evolution/lapack.h"

namespace {

// The three distinct entries of every row i of A = K + gamma I, in double precision:
// the diagonal and the entries one and two columns to the right. Those to the left
// follow from symmetry: A[i][i-1] = next[i-1], A[i][i-2] = second[i-2].
struct SnakeBand {
  std::vector<double> diagonal, next, second;
};

SnakeBand snakeBand(const std::vector<float>& alpha, const std::vector<float>& beta,
                    double viscosity) {
  const int n = static_cast<int>(alpha.size());
  SnakeBand a{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (int i = 0; i < n; ++i) {
    const int prev = i == 0 ? n - 1 : i - 1, next = i == n - 1 ? 0 : i + 1;
    const double aHere = alpha[i], aNext = alpha[next];
    const double b = beta[i], bPrev = beta[prev], bNext = beta[next];
    a.diagonal[i] = aHere + aNext + bPrev + 4.0 * b + bNext + viscosity;
    a.next[i] = -aNext - 2.0 * b - 2.0 * bNext;
    a.second[i] = bNext;
  }
  return a;
}

// A[i][j] of the cyclic band, 0 <= i, j < n; from five points on, the five offsets
// of a row fall on five different columns.
double entry(const SnakeBand& a, int i, int j) {
  const int n = static_cast<int>(a.diagonal.size());
  const int offset = j >= i ? j - i : j - i + n;
  if (offset == 0) return a.diagonal[i];
  if (offset == 1) return a.next[i];
  if (offset == n - 1) return a.next[j];
  if (offset == 2) return a.second[i];
  if (offset == n - 2) return a.second[j];
  return 0.0;
}

// The rows of the leading block of m >= 3 rows that couple to the last two points,
// in increasing order: the borders A[i][m] and A[i][m + 1] are zero in every other
// row, whose products would leave a sum over the borders as it is.
struct CouplingRows {
  int rows[4];
  int count;
  const int* begin() const { return rows; }
  const int* end() const { return rows + count; }
};

CouplingRows couplingRows(int m) {
  if (m == 3) return {{0, 1, 2, 0}, 3};
  return {{0, 1, m - 2, m - 1}, 4};
}

}  // namespace

bool factorBandedSystem(const std::vector<float>& alpha, const std::vector<float>& beta,
                        double viscosity, BandedFactors& factors) {
  const SnakeBand a = snakeBand(alpha, beta, viscosity);
  const int n = static_cast<int>(alpha.size());
  const int m = n - 2;  // the leading block; points m and m + 1 close the loop
  factors.n = n;

  factors.band.assign(3 * static_cast<size_t>(m), 0.0);
  for (int j = 0; j < m; ++j) {
    factors.band[3 * j] = a.diagonal[j];
    if (j + 1 < m) factors.band[3 * j + 1] = a.next[j];
    if (j + 2 < m) factors.band[3 * j + 2] = a.second[j];
  }
  if (factorBand(m, factors.band) != 0) return false;

  factors.border.assign(2 * static_cast<size_t>(m), 0.0);
  for (int c = 0; c < 2; ++c) {
    for (int i : couplingRows(m)) factors.border[c * m + i] = entry(a, i, m + c);
  }
  factors.coupled = factors.border;
  substituteBand(m, factors.band, factors.coupled.data(), 2, m);

  // S = A22 - border^T coupled, symmetric and positive definite when A is.
  double s[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      double sum = entry(a, m + r, m + c);
      for (int i : couplingRows(m)) sum -= factors.border[r * m + i] * factors.coupled[c * m + i];
      s[r][c] = sum;
    }
  }
  if (!(s[0][0] > 0.0)) return false;
  const double l00 = std::sqrt(s[0][0]);
  const double l10 = s[1][0] / l00;
  const double rest = s[1][1] - l10 * l10;
  if (!(rest > 0.0)) return false;
  factors.schur[0] = l00;
  factors.schur[1] = l10;
  factors.schur[2] = std::sqrt(rest);
  return true;
}

// The operations and their order are those of the reference BLAS's dtbsv, which
// dpbtrs calls twice per column, so the results keep its bits; that general routine,
// called per column, had been the largest single cost of an evolution.
void substituteBand(int m, const std::vector<double>& band, double* values, int columns,
                    int stride) {
  const double* l = band.data();
  for (int j = 0; j < m; ++j) {
    for (int c = 0; c < columns; ++c) {
      double* x = values + static_cast<size_t>(c) * stride;
      if (x[j] == 0.0) continue;  // as dtbsv skips a zero
      x[j] /= l[3 * j];
      const double t = x[j];
      if (j + 1 < m) x[j + 1] -= t * l[3 * j + 1];
      if (j + 2 < m) x[j + 2] -= t * l[3 * j + 2];
    }
  }
  for (int j = m - 1; j >= 0; --j) {
    for (int c = 0; c < columns; ++c) {
      double* x = values + static_cast<size_t>(c) * stride;
      double t = x[j];
      if (j + 2 < m) t -= l[3 * j + 2] * x[j + 2];
      if (j + 1 < m) t -= l[3 * j + 1] * x[j + 1];
      x[j] = t / l[3 * j];
    }
  }
}

void solveBandedSystem(const BandedFactors& factors, std::vector<double>& values, int columns) {
  const int n = factors.n, m = n - 2;
  const double l00 = factors.schur[0], l10 = factors.schur[1], l11 = factors.schur[2];
  // The leading block alone first, then the last two points from the Schur
  // complement, then the leading block corrected for them.
  substituteBand(m, factors.band, values.data(), columns, n);
  for (int c = 0; c < columns; ++c) {
    double* v = values.data() + static_cast<size_t>(c) * n;
    double z[2];
    for (int r = 0; r < 2; ++r) {
      double sum = v[m + r];
      for (int i : couplingRows(m)) sum -= factors.border[r * m + i] * v[i];
      z[r] = sum;
    }
    const double w0 = z[0] / l00;
    const double w1 = (z[1] - l10 * w0) / l11;
    v[m + 1] = w1 / l11;
    v[m] = (w0 - l10 * v[m + 1]) / l00;
    for (int i = 0; i < m; ++i) {
      v[i] -= factors.coupled[i] * v[m] + factors.coupled[m + i] * v[m + 1];
    }
  }
}
