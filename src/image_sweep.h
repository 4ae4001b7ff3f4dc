#pragma once

// One sweep over an image in which every output pixel depends only on the input
// pixels around it: rows are independent, so they go to OpenCV's worker pool (whose
// size the host controls; the library starts no threads of its own), and the result
// is the same on any number of threads. Beside it, bands of rows or columns, serial
// work run beside a sweep, and fresh fields first written on the pool.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include <opencv2/core.hpp>

// visit(y) for every row y of an image of `rows` rows, rows split over the pool.
template <typename Visit>
void forEachRow(int rows, const Visit& visit) {
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) visit(y);
  });
}

// visit(begin, end) for consecutive ranges of `size` elements (rows or columns) of
// `count`, the ranges split over the pool. Their bounds depend on the sizes alone,
// never on the number of threads.
template <typename Visit>
void forEachBand(int count, int size, const Visit& visit) {
  const int bands = (count + size - 1) / size;
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int b = range.start; b < range.end; ++b) visit(b * size, std::min(count, (b + 1) * size));
  });
}

// A sweep of rows that a step with serial work of its own can run on the pool's
// other threads meanwhile (see whileSweeping).
struct RowSweep {
  int rows = 0;
  std::function<void(int)> visit;
};

// work() on one of the pool's threads while the others sweep the rows in bands; a
// nested sweep would run on one thread, so `sweep` visits its rows itself.
template <typename Work>
void whileSweeping(const Work& work, const RowSweep& sweep) {
  const int bandRows = 16;
  const int bands = (sweep.rows + bandRows - 1) / bandRows;
  cv::parallel_for_(cv::Range(-1, bands), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      if (i < 0) {
        work();
        continue;
      }
      for (int y = i * bandRows; y < std::min(sweep.rows, (i + 1) * bandRows); ++y) sweep.visit(y);
    }
  });
}

// m converted to `depth` (as cv::Mat::convertTo converts it) row by row on the pool, so
// that the new matrix's memory is first written by many threads.
inline cv::Mat convertedRows(const cv::Mat& m, int depth) {
  cv::Mat out(m.size(), CV_MAKETYPE(depth, m.channels()));
  forEachRow(m.rows, [&](int y) {
    cv::Mat row = out.row(y);
    m.row(y).convertTo(row, depth);
  });
  return out;
}

// A new matrix of zeros, its memory first written on the pool in 2 MiB pieces. The
// first write to a fresh page faults, and the kernel serialises the faults within each
// 2 MiB of memory; so a field that a sweep writes column band by column band, or one
// row after another, is first written here.
inline cv::Mat freshMatrix(cv::Size size, int type) {
  cv::Mat m(size, type);
  constexpr uintptr_t kPiece = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(m.data);
  const uintptr_t end = begin + m.total() * m.elemSize();
  const uintptr_t first = begin & ~(kPiece - 1);
  const auto pieces = static_cast<int>((end - first + kPiece - 1) / kPiece);
  cv::parallel_for_(cv::Range(0, pieces), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const uintptr_t from = std::max(begin, first + i * kPiece);
      const uintptr_t to = std::min(end, first + (i + 1) * kPiece);
      std::memset(reinterpret_cast<void*>(from), 0, to - from);
    }
  });
  return m;
}

// Row y of a matrix and the rows above and below it, the edge rows standing in for
// the rows beyond the image (replicated border).
template <typename T>
struct RowsAround {
  const T* above;
  const T* row;
  const T* below;
};

template <typename T>
RowsAround<T> rowsAround(const cv::Mat& m, int y) {
  return {m.ptr<T>(std::max(y - 1, 0)), m.ptr<T>(y), m.ptr<T>(std::min(y + 1, m.rows - 1))};
}

// visit(x, left, right) for every column x of a row of `cols` columns, left and right
// being the neighbouring columns with the edge columns standing in for those beyond
// the image. The columns inside get plain offsets, so that the compiler vectorises
// them.
template <typename Visit>
void forEachColumn(int cols, const Visit& visit) {
  if (cols < 1) return;
  const int last = cols - 1;
  visit(0, 0, std::min(1, last));
  for (int x = 1; x < last; ++x) visit(x, x - 1, x + 1);
  if (last > 0) visit(last, last - 1, last);
}
