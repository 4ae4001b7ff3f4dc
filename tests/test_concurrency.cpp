// The library keeps no state between calls, so calls made from many threads at once,
// through libsnake.so as a host makes them, must give every scene exactly the buffer
// that a call on its own gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"
#include "scenes.h"
#include "snake.h"
#include "stdout_capture.h"

namespace {

struct Job {
  std::vector<int32_t> image, seeds;
  int32_t rows, cols, spacing;
  double pressure;
};

std::vector<int32_t> segment(const Job& job) {
  std::vector<int32_t> result(job.image.size() * 3);
  mainSnake(job.image.data(), job.rows, job.cols, job.seeds.data(),
            static_cast<int32_t>(job.seeds.size() / 2), result.data(), job.spacing,
            job.pressure);
  return result;
}

// Small scenes that differ in size, shape, noise, spacing and pressure sign: some
// shrink onto their object from a ring of seeds, some inflate from seeds inside it.
std::vector<Job> smallScenes() {
  std::vector<Job> jobs;
  const Shape shapes[] = {Shape::Disk, Shape::Ellipse, Shape::RoundedSquare};
  for (int i = 0; i < 8; ++i) {
    SceneSpec layout;
    layout.size = {48 + 4 * i, 44 + 2 * (i % 3)};
    layout.shape = shapes[i % 3];
    layout.centre = {layout.size.width / 2.0, layout.size.height / 2.0};
    layout.halfAxes = {10.0 + i % 4, 9.0 + (i % 3 == 1 ? 3 : 0)};
    layout.noiseSeed = 100 + i;
    layout.noiseSigma = 6 + i;
    const bool inflate = i % 4 == 3;
    layout.seedMargin = inflate ? -5 : 5;
    layout.seedCount = 6 + i % 3;
    const Scene scene = makeScene(layout);
    jobs.push_back({columnMajorValues(scene.image), seedPairs(scene.seeds), layout.size.height,
                    layout.size.width, 1 + i % 2, inflate ? 0.4 : -0.3});
  }
  return jobs;
}

// Lines in `text` that are exactly `line`.
size_t countLines(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    n += at == 0 || text[at - 1] == '\n';
  return n;
}

size_t evolutionLines(const std::string& text) {
  return countLines(text, "exceeded 5*initialSnakePoints\n") +
         countLines(text, "the contour collapsed to itself\n");
}

TEST(Concurrency, SimultaneousCallsGiveTheSerialBuffersBitForBit) {
  const std::vector<Job> jobs = smallScenes();
  std::vector<std::vector<int32_t>> expected;
  std::vector<size_t> expectedLines;
  size_t outlined = 0;  // scenes whose contour is more than a collapsed remnant
  for (const Job& job : jobs) {
    expectedLines.push_back(evolutionLines(captureStandardOutput([&] { expected.push_back(segment(job)); })));
    outlined += std::count(expected.back().begin(), expected.back().end(), 255) > 20;
  }
  ASSERT_GE(outlined, jobs.size() / 2);

  const int kThreads = 8, kRounds = 24;
  // mismatches[t][r]: the call of thread t in round r differed from the serial one.
  std::vector<std::vector<char>> mismatches(kThreads, std::vector<char>(kRounds, 0));
  std::atomic<int> ready{0};
  const std::string concurrentOut = captureStandardOutput([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int r = 0; r < kRounds; ++r) {
          const size_t scene = (t + r) % jobs.size();  // every thread on another scene
          mismatches[t][r] = segment(jobs[scene]) != expected[scene];
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });

  size_t linesOfTheSameCalls = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const size_t scene = (t + r) % jobs.size();
      EXPECT_FALSE(mismatches[t][r]) << "thread " << t << ", round " << r << ", scene " << scene;
      linesOfTheSameCalls += expectedLines[scene];
    }
  }
  // Every call still writes its own lines whole: one "a1" per call, and the
  // evolution's lines as often as the same calls made one after another write them.
  EXPECT_EQ(countLines(concurrentOut, "a1\n"), static_cast<size_t>(kThreads) * kRounds);
  EXPECT_EQ(evolutionLines(concurrentOut), linesOfTheSameCalls);
}

// A segmentation on a prepared image, and everything it gives back.
struct HandleJob {
  std::vector<int32_t> seeds;
  int32_t spacing;
  double pressure;
  int32_t solver;
};

struct HandleResult {
  std::vector<int32_t> result;
  SnakeReport report{};
  std::vector<float> points;
  size_t steps = 0;            // contours the step callback saw
  bool otherThread = false;    // the callback ran in a thread other than the caller's
};

struct StepWatch {
  std::thread::id caller;
  HandleResult* into;
};

int watchStep(void* userData, int32_t, const float*, int32_t) {
  auto* watch = static_cast<StepWatch*>(userData);
  ++watch->into->steps;
  watch->into->otherThread |= std::this_thread::get_id() != watch->caller;
  return 0;
}

HandleResult segmentOn(const SnakeImage* handle, const HandleJob& job, size_t pixels) {
  HandleResult r;
  r.result.assign(pixels * 3, 77);
  r.points.assign(1 << 14, -1.0f);
  r.report.structSize = sizeof r.report;
  r.report.pointCapacity = static_cast<int32_t>(r.points.size() / 2);
  r.report.points = r.points.data();
  StepWatch watch{std::this_thread::get_id(), &r};
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = job.solver;
  options.onStep = watchStep;
  options.userData = &watch;
  snakeImageSegment(handle, job.seeds.data(), static_cast<int32_t>(job.seeds.size() / 2),
                    r.result.data(), job.spacing, job.pressure, &options, &r.report);
  r.report.points = nullptr;
  return r;
}

bool sameResult(const HandleResult& a, const HandleResult& b) {
  const SnakeReport &x = a.report, &y = b.report;
  return a.result == b.result && a.points == b.points && a.steps == b.steps && !a.otherThread &&
         !b.otherThread && x.stop == y.stop && x.steps == y.steps &&
         x.startPointCount == y.startPointCount && x.pointCount == y.pointCount &&
         x.refusal == y.refusal && std::memcmp(&x.edgeStrength, &y.edgeStrength, sizeof(double)) == 0;
}

// Seed rings around the object and inside it at several spacings and pressures, on
// both solvers; one ring is refused.
std::vector<HandleJob> handleJobs(const SceneSpec& layout) {
  std::vector<HandleJob> jobs;
  for (int i = 0; i < 12; ++i) {
    SceneSpec ring = layout;
    const bool inside = i % 4 == 3;
    ring.seedMargin = inside ? -6 : 3 + 2 * (i % 3);
    ring.seedCount = 5 + i % 4;
    jobs.push_back({seedPairs(makeScene(ring).seeds), 1 + i % 3, inside ? 0.4 : -0.1 * (i % 4),
                    i % 2 ? SNAKE_SOLVER_BANDED : SNAKE_SOLVER_SVD});
  }
  jobs.push_back({{5, 5, 5, 5, 9, 9}, 2, 0.0, SNAKE_SOLVER_BANDED});
  return jobs;
}

TEST(Concurrency, OnePreparedImageSegmentedFromManyThreadsGivesTheSerialResultsBitForBit) {
  SceneSpec layout;
  layout.size = {96, 80};
  layout.shape = Shape::Ellipse;
  layout.centre = {48, 40};
  layout.halfAxes = {22, 16};
  layout.noiseSigma = 10;
  const Scene scene = makeScene(layout);
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  std::unique_ptr<SnakeImage, decltype(&snakeImageFree)> handle(
      snakeImageCreate(values.data(), scene.image.rows, scene.image.cols, nullptr), &snakeImageFree);
  ASSERT_NE(handle, nullptr);
  const std::vector<HandleJob> jobs = handleJobs(layout);
  std::vector<HandleResult> expected;
  std::set<int32_t> stops;
  for (const HandleJob& job : jobs) {
    expected.push_back(segmentOn(handle.get(), job, values.size()));
    stops.insert(expected.back().report.stop);
  }
  EXPECT_GE(stops.size(), 3u) << "settled, collapsed and refused calls among them";

  const int kThreads = 8, kRounds = 13;
  std::vector<std::vector<char>> mismatches(kThreads, std::vector<char>(kRounds, 0));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        const size_t job = (t + r) % jobs.size();
        mismatches[t][r] = !sameResult(segmentOn(handle.get(), jobs[job], values.size()), expected[job]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_FALSE(mismatches[t][r]) << "thread " << t << ", round " << r << ", job "
                                     << (t + r) % jobs.size();
}

}  // namespace
