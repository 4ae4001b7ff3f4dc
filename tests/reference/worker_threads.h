#pragma once

#include <opencv2/core.hpp>

// Stands in for the host: the number of OpenCV's worker threads for the length of a
// scope, the host's setting restored after it. The library itself never sets it.
class WorkerThreads {
 public:
  explicit WorkerThreads(int count) : saved_(cv::getNumThreads()) { cv::setNumThreads(count); }
  ~WorkerThreads() { cv::setNumThreads(saved_); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

 private:
  int saved_;
};
