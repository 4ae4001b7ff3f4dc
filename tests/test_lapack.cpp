// The LAPACK under OpenCV is the host's choice. The library must name it right and,
// whichever it is, give concurrent inversions and products the bits of serial ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "evolution/lapack.h"

namespace {

// Snake-sized matrices, 60 to 270 rows, well conditioned so that any wrong bit is
// the LAPACK's and not the problem's.
struct Problem {
  cv::Mat a, v, inverse, product;
};

std::vector<Problem> problems() {
  std::vector<Problem> all;
  for (int i = 0; i < 8; ++i) {
    const int n = 60 + 30 * i;
    Problem p;
    cv::RNG rng(1 + i);
    p.a.create(n, n, CV_32FC1);
    p.v.create(n, 1, CV_32FC1);
    rng.fill(p.a, cv::RNG::UNIFORM, -1.0, 1.0);
    rng.fill(p.v, cv::RNG::UNIFORM, -1.0, 1.0);
    p.a += cv::Mat::eye(n, n, CV_32FC1) * 4.0;
    invertBySvd(p.a, p.inverse);
    multiplyMatrices(p.inverse, p.v, p.product);
    all.push_back(p);
  }
  return all;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         std::equal(a.begin<float>(), a.end<float>(), b.begin<float>(),
                    [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
}

bool inversionIsRight(const Problem& p) {
  cv::Mat inverse;
  invertBySvd(p.a, inverse);
  return sameBits(inverse, p.inverse);
}

bool productIsRight(const Problem& p) {
  cv::Mat product;
  multiplyMatrices(p.inverse, p.v, product);
  return sameBits(product, p.product);
}

// How many of `rounds` calls per thread, 8 threads at once, each thread on another
// problem, differ from the serial result; call(thread, problem) makes one call.
template <typename Call>
int wrongConcurrentResults(const std::vector<Problem>& all, int rounds, const Call& call) {
  const int kThreads = 8;
  std::atomic<int> wrong{0}, ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < rounds; ++r) wrong += !call(t, all[(t + r) % all.size()]);
    });
  }
  for (auto& thread : threads) thread.join();
  return wrong.load();
}

TEST(Lapack, ConcurrentInversionsGiveTheSerialBits) {
  const std::vector<Problem> all = problems();
  EXPECT_EQ(wrongConcurrentResults(all, 40, [](int, const Problem& p) { return inversionIsRight(p); }),
            0)
      << processLapack().description;
}

// Products are quick, so their races are rarer: many rounds make one near certain.
TEST(Lapack, ConcurrentProductsGiveTheSerialBits) {
  const std::vector<Problem> all = problems();
  EXPECT_EQ(wrongConcurrentResults(all, 4000, [](int, const Problem& p) { return productIsRight(p); }),
            0)
      << processLapack().description;
}

// Half the threads invert while the others multiply: both must wait for each other.
TEST(Lapack, InversionsAndProductsAtOnceGiveTheSerialBits) {
  const std::vector<Problem> all = problems();
  EXPECT_EQ(wrongConcurrentResults(all, 40,
                                   [](int thread, const Problem& p) {
                                     if (thread % 2 == 0) return inversionIsRight(p);
                                     bool right = true;
                                     for (int i = 0; i < 100; ++i) right &= productIsRight(p);
                                     return right;
                                   }),
            0)
      << processLapack().description;
}

// The shared objects this process has mapped, from the kernel's own list.
std::vector<std::string> mappedFiles() {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos) files.push_back(line.substr(slash));
  }
  return files;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What detection must say follows from the files the loader mapped: Debian keeps
// each OpenBLAS build in a folder named after it.
TEST(Lapack, DetectionNamesTheLapackThatTheProcessMapped) {
  const std::vector<std::string> files = mappedFiles();
  std::string openBlas, lapack;
  for (const std::string& file : files) {
    if (baseName(file).rfind("libopenblas", 0) == 0) openBlas = file;
    if (baseName(file).rfind("liblapack", 0) == 0) lapack = file;
  }
  const LapackInfo info = detectLapack();
  if (openBlas.empty()) {
    EXPECT_EQ(info.kind, LapackInfo::Kind::Other) << info.description;
    ASSERT_FALSE(lapack.empty()) << "OpenCV's LAPACK is not mapped";
    char* resolved = realpath(lapack.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_TRUE(contains(info.description, resolved)) << info.description;
    std::free(resolved);
  } else if (contains(openBlas, "/openblas-serial/")) {
    EXPECT_EQ(info.kind, LapackInfo::Kind::OpenBlasSerial) << info.description;
    EXPECT_EQ(info.description.rfind("OpenBLAS serial (OpenBLAS ", 0), 0u) << info.description;
  } else if (contains(openBlas, "/openblas-pthread/") || contains(openBlas, "/openblas-openmp/")) {
    EXPECT_EQ(info.kind, LapackInfo::Kind::OpenBlasThreaded) << info.description;
    const char* wanted = std::getenv("OPENBLAS_NUM_THREADS");
    if (wanted != nullptr) {
      EXPECT_EQ(info.threads, std::atoi(wanted));
    }
    EXPECT_TRUE(contains(info.description, std::to_string(info.threads) + " threads"))
        << info.description;
  } else {
    EXPECT_NE(info.kind, LapackInfo::Kind::Other) << openBlas << ": " << info.description;
  }
}

}  // namespace
