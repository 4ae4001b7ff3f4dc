/*
 * Builds the whole grid of trials first, then lets threads fill in the runs over one shared
 * prepared image, and sorts once all have joined. The vector must not grow while threads run,
 * since each holds a reference into it.
 */
#include "sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace {

int stopRank(int stop) {
  if (stop == SNAKE_STOP_SETTLED) return 0;
  if (stop == SNAKE_STOP_STEP_LIMIT) return 1;
  if (stop == SNAKE_STOP_COLLAPSED || stop == SNAKE_STOP_EXCEEDED) return 2;
  return 3;
}

}  // namespace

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
  const PreparedImage image = prepareImage(grey);
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment gives each index to one thread, so trials need no lock.
    for (size_t i; (i = next++) < trials.size();) {
      SweepTrial& trial = trials[i];
      const auto start = std::chrono::steady_clock::now();
      trial.run = runSnakeOn(image.get(), grey.rows, grey.cols, seeds, trial.spacing,
                             trial.pressure, SNAKE_SOLVER_BANDED, SNAKE_MODE_CLASSIC);
      trial.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  // The core count may be reported as 0, hence the floor of one; an empty grid starts no thread.
  const size_t count =
      std::min<size_t>(trials.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < count; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  // Negating the strength puts stronger edges first: (0, -10) precedes (0, -5), and both precede
  // (1, -50).
  std::stable_sort(trials.begin(), trials.end(), [](const SweepTrial& a, const SweepTrial& b) {
    return std::make_tuple(stopRank(a.run.stop), -a.run.edgeStrength) <
           std::make_tuple(stopRank(b.run.stop), -b.run.edgeStrength);
  });
  return trials;
}
