#include "sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "entry/pipeline.h"

namespace {

int stopRank(int stop) {
  if (stop == SNAKE_STOP_SETTLED) return 0;
  if (stop == SNAKE_STOP_STEP_LIMIT) return 1;
  if (stop == SNAKE_STOP_COLLAPSED || stop == SNAKE_STOP_EXCEEDED) return 2;
  return 3;
}

}  // namespace

cv::Mat libraryEdgeMap(const cv::Mat& grey) {
  return gradientMagnitudeMap(diffuseImage(grey, kDiffusionTimeStep));
}

double edgeStrength(const cv::Mat& edgeMap, const std::vector<cv::Point2f>& points) {
  if (points.empty()) return 0.0;
  cv::Mat xs(static_cast<int>(points.size()), 1, CV_32FC1), ys(xs.size(), CV_32FC1);
  for (size_t i = 0; i < points.size(); ++i) {
    xs.at<float>(static_cast<int>(i)) = points[i].x;
    ys.at<float>(static_cast<int>(i)) = points[i].y;
  }
  const cv::Mat values = sampleField(edgeMap, xs, ys);
  double sum = 0.0;
  for (int i = 0; i < values.rows; ++i) sum += values.at<float>(i);
  return -sum / values.rows;
}

std::vector<SweepTrial> sweepSettings(const cv::Mat& grey, const std::vector<cv::Point>& seeds,
                                      const std::vector<int>& spacings,
                                      const std::vector<double>& pressures) {
  std::vector<SweepTrial> trials;
  for (int spacing : spacings)
    for (double pressure : pressures) {
      trials.emplace_back();
      trials.back().spacing = spacing;
      trials.back().pressure = pressure;
    }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < trials.size();) {
      SweepTrial& trial = trials[i];
      const auto start = std::chrono::steady_clock::now();
      trial.run = runSnake(grey, seeds, trial.spacing, trial.pressure, SNAKE_SOLVER_BANDED);
      trial.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const size_t count =
      std::min<size_t>(trials.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < count; ++t) threads.emplace_back(work);
  const cv::Mat edges = libraryEdgeMap(grey);  // meanwhile
  for (std::thread& thread : threads) thread.join();
  for (SweepTrial& trial : trials) trial.edgeStrength = edgeStrength(edges, trial.run.points);
  std::stable_sort(trials.begin(), trials.end(), [](const SweepTrial& a, const SweepTrial& b) {
    return std::make_tuple(stopRank(a.run.stop), -a.edgeStrength) <
           std::make_tuple(stopRank(b.run.stop), -b.edgeStrength);
  });
  return trials;
}
