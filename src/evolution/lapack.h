#pragma once

#include <string>

#include <opencv2/core.hpp>

// Which LAPACK the process runs OpenCV's SVD on. The host decides that, not the
// library, and it matters twice: it sets the last bits of every inverse, and the
// serial build of OpenBLAS returns wrong inverses when called from several threads
// at once.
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

// cv::invert(a, inverse, DECOMP_SVD); serialised across threads when the LAPACK
// underneath is not safe for concurrent calls, and lock-free otherwise.
void invertBySvd(const cv::Mat& a, cv::Mat& inverse);
