// The library keeps no state between calls, so calls made from many threads at once,
// through libsnake.so as a host makes them, must give every scene exactly the buffer
// that a call on its own gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

}  // namespace
