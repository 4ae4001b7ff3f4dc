// Loads libsnake.so the way a host program does and calls mainSnake by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "library_host.h"

namespace {

// Takes the output with its leading "a1\n" already cut off. The comparison is by whole strings, so
// a partial line, both messages together or anything after the newline counts as a failure.
bool isDiagnosticTail(const std::string& tail) {
  return tail.empty() || tail == "exceeded 5*initialSnakePoints\n" ||
         tail == "the contour collapsed to itself\n";
}

TEST(Library, ExportsMainSnake) { EXPECT_NE(loadMainSnake(), nullptr) << dlerror(); }

// The first calls race to make the text; every thread must get the one text, naming
// the header's version, the file this process loaded and its OpenCV.
TEST(Library, BuildInfoIsOneTextNamingTheLoadedLibrary) {
  const auto buildInfo = loadEntryPoint<decltype(&snakeBuildInfo)>("snakeBuildInfo");
  ASSERT_NE(buildInfo, nullptr) << dlerror();
  // One slot per thread: each lambda holds a reference to its own element and the vector is never
  // resized while they run, so no lock is needed. The joins must come before the slots are read.
  std::vector<const char*> texts(8);
  std::vector<std::thread> threads;
  for (auto& text : texts) threads.emplace_back([&text, buildInfo] { text = buildInfo(); });
  for (auto& thread : threads) thread.join();
  // On const char* EXPECT_EQ compares addresses, not characters, so equal copies of the text would
  // fail; every thread must be handed the same string.
  for (const char* text : texts) EXPECT_EQ(text, texts[0]);

  // With a null buffer realpath allocates its result with malloc, hence the deleter std::free. It
  // also resolves symbolic links, so the text has to name the real file.
  const std::unique_ptr<char, decltype(&std::free)> file(realpath(SNAKE_LIBRARY_PATH, nullptr),
                                                         &std::free);
  ASSERT_NE(file, nullptr);
  const std::string version = std::to_string(SNAKE_VERSION_MAJOR) + "." +
                              std::to_string(SNAKE_VERSION_MINOR) + "." +
                              std::to_string(SNAKE_VERSION_PATCH);
  const std::string expectedStart = "libsnake " + version + " (" + file.get() + ")\nOpenCV " +
                                    cv::getVersionString() + "\nLAPACK: ";
  const std::string text = texts[0];
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_GT(text.size(), expectedStart.size());
  // No newline may follow the LAPACK label, so the text is exactly three lines and the last one is
  // left unterminated.
  EXPECT_EQ(text.find('\n', expectedStart.size()), std::string::npos) << text;
}

TEST(Library, HostCallDrawsOnlyContourPixels) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  const Call call = diskScene();
  std::vector<int32_t> result(static_cast<size_t>(call.rows) * call.cols * 3, kDirty);
  const std::string out = run(entry, call, result);
  ASSERT_EQ(out.substr(0, 3), "a1\n");
  EXPECT_TRUE(isDiagnosticTail(out.substr(3))) << out;
  size_t marked = 0;
  for (size_t i = 0; i < result.size(); ++i) {
    // Each pixel takes three consecutive values. Only the third may carry the contour, as 255; the
    // other two must be zero throughout.
    if (i % 3 == 2) {
      ASSERT_TRUE(result[i] == 0 || result[i] == 255) << i;
      marked += result[i] == 255;
    } else {
      ASSERT_EQ(result[i], 0) << i;
    }
  }
  EXPECT_GT(marked, 20u);
}

// Bounding box of the drawn contour pixels.
cv::Rect contourBox(const std::vector<int32_t>& result, int rows, int cols) {
  // Start values lie outside the image on the opposite sides, so the first marked pixel replaces
  // all four. If none is marked, right stays -1 and the result is an empty rectangle.
  int left = cols, top = rows, right = -1, bottom = -1;
  // The buffer runs down the columns: with 40 rows, pixel x = 2, y = 5 starts at (2 * 40 + 5) * 3
  // = 255, and its contour value is at 257.
  for (int x = 0; x < cols; ++x)
    for (int y = 0; y < rows; ++y)
      if (result[(static_cast<size_t>(x) * rows + y) * 3 + 2] == 255) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Both edges are inclusive, hence the + 1: columns 21 to 29 give a width of 9.
  return right < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

TEST(Library, PositivePressureInflatesSeedsPlacedInsideEitherWayRound) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  // Both lists hold the same four corners of a square from (21, 16) to (29, 24), in opposite
  // orders. Pressure must push outward for either order, so its sign may not depend on the seeds'
  // direction.
  const std::vector<int32_t> clockwise = {21, 16, 29, 16, 29, 24, 21, 24};
  const std::vector<int32_t> anticlockwise = {21, 16, 21, 24, 29, 24, 29, 16};
  for (const auto& seeds : {clockwise, anticlockwise}) {
    Call call = diskScene();
    call.seeds = seeds;
    call.pressure = 0.5;
    std::vector<int32_t> result(static_cast<size_t>(call.rows) * call.cols * 3);
    run(entry, call, result);
    const cv::Rect box = contourBox(result, call.rows, call.cols);
    EXPECT_GT(box.width, 14) << box;
    EXPECT_GT(box.height, 14) << box;
    // The intersection equals the seeds' own 9 x 9 box only if the contour's box contains it
    // whole, so growth to one side alone is not enough.
    EXPECT_EQ(box & cv::Rect(21, 16, 9, 9), cv::Rect(21, 16, 9, 9)) << box;
  }
}

TEST(Library, SameCallGivesTheSameBuffer) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  const Call call = diskScene();
  std::vector<int32_t> first(static_cast<size_t>(call.rows) * call.cols * 3);
  // The first buffer starts as zeros and this one as kDirty, so equality also shows that the old
  // contents do not leak into the result.
  std::vector<int32_t> second(first.size(), kDirty);
  run(entry, call, first);
  run(entry, call, second);
  EXPECT_EQ(first, second);
}

TEST(Library, InputOutsideTheLimitsLeavesTheResultZeroed) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  std::vector<OutOfLimits> cases = outOfLimitCalls();
  // A start contour past the SVD solver's limit, but within the banded one's.
  cases.push_back({"too many contour points",
                   [](Call& c) { c.seeds = {0, 0, 3000, 0, 3000, 3000}, c.spacing = 1; },
                   SNAKE_REFUSAL_CONTOUR_POINTS});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene for each case keeps one spoiled field from carrying over into the next. The
    // buffer is sized only after the spoiling, to suit the dimensions the call will really be
    // given.
    Call call = diskScene();
    c.spoil(call);
    std::vector<int32_t> result(call.resultSize(), kDirty);
    EXPECT_EQ(run(entry, call, result), "a1\n");
    EXPECT_EQ(result, std::vector<int32_t>(result.size(), 0));
  }
}

TEST(Library, UnknownResultSizeWritesNothing) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  // The last three multiply to more pixels than the limit: 46341^2 and 2^31 are the
  // first such products, so a call that took them for valid would read far beyond the
  // 2000 image values.
  const std::vector<std::pair<int, int>> sizes = {
      {0, 50}, {40, 0}, {-1, 50}, {40, INT_MIN}, {46341, 46341}, {65536, 32768}, {INT_MAX, INT_MAX}};
  for (const auto& size : sizes) {
    Call call = diskScene();
    // Sized for the unspoiled 40 x 50 scene, because the sizes under test give no usable length.
    // Every value must still be kDirty afterwards: without a valid size the library cannot know
    // how much to zero.
    std::vector<int32_t> result(static_cast<size_t>(40) * 50 * 3, kDirty);
    call.rows = size.first;
    call.cols = size.second;
    EXPECT_EQ(run(entry, call, result), "a1\n");
    EXPECT_EQ(result, std::vector<int32_t>(result.size(), kDirty));
  }
  // A null result buffer is simply not written.
  const Call call = diskScene();
  const std::string out = captureStandardOutput([&] {
    entry(call.image.data(), call.rows, call.cols, call.seeds.data(), 4, nullptr, 3, 0.0);
  });
  EXPECT_EQ(out, "a1\n");
}

TEST(Library, NegativeSeedCountLeavesTheResultZeroed) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  const Call call = diskScene();
  for (const int32_t seedCount : {-1, INT_MIN}) {
    std::vector<int32_t> result(static_cast<size_t>(call.rows) * call.cols * 3, kDirty);
    // Calls the entry point directly, because the count passed here must disagree with the seeds
    // the scene holds.
    const std::string out = captureStandardOutput([&] {
      entry(call.image.data(), call.rows, call.cols, call.seeds.data(), seedCount,
            result.data(), call.spacing, call.pressure);
    });
    EXPECT_EQ(out, "a1\n");
    EXPECT_EQ(result, std::vector<int32_t>(result.size(), 0)) << seedCount;
  }
}

TEST(Library, SeedsFarOutsideTheImageDoNotCrash) {
  const MainSnake entry = loadMainSnake();
  ASSERT_NE(entry, nullptr);
  Call call = diskScene();
  call.seeds = {INT_MAX - 20, INT_MAX - 20, INT_MAX, INT_MAX - 20, INT_MAX, INT_MAX};
  std::vector<int32_t> result(static_cast<size_t>(call.rows) * call.cols * 3, kDirty);
  const std::string out = run(entry, call, result);
  EXPECT_EQ(out.substr(0, 3), "a1\n");
  for (size_t i = 0; i < result.size(); ++i) {
    // Whether such seeds are refused or evolved is left open; only the first two values of each
    // pixel are checked, and they must be zero either way.
    if (i % 3 != 2) ASSERT_EQ(result[i], 0);
  }
}

}  // namespace
