#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Which LAPACK (and BLAS) the process runs OpenCV's SVD and matrix products on. The
// host decides that, not the library, and it matters twice: it sets the last bits of
// every inverse, and the serial build of OpenBLAS returns wrong inverses and wrong
// products when called from several threads at once.
struct LapackInfo {
  enum class Kind { Other, OpenBlasSerial, OpenBlasThreaded };
  Kind kind = Kind::Other;
  int threads = 1;          // OpenBLAS's thread count
  std::string description;  // one line for people, e.g. "OpenBLAS serial (...)"
};

// Looked up now, in the process as it is.
LapackInfo detectLapack();

// Looked up once per process, on first use.
const LapackInfo& processLapack();

// cv::invert(a, inverse, DECOMP_SVD) and cv::gemm(a, b, 1, noArray(), 0, product):
// serialised across threads (one lock for both) when the LAPACK underneath is not
// safe for concurrent calls, and lock-free otherwise.
void invertBySvd(const cv::Mat& a, cv::Mat& inverse);
void multiplyMatrices(const cv::Mat& a, const cv::Mat& b, cv::Mat& product);

// LAPACK's banded Cholesky factorisation (dpbtrf) of a symmetric positive definite
// matrix of bandwidth 2 in lower band storage (3 values per column), in place;
// returns LAPACK's info (0 on success, > 0 when it is not positive definite).
// Serialised like the calls above.
int factorBand(int n, std::vector<double>& band);
