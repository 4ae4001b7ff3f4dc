#pragma once

// libsnake.so loaded the way a host program loads it, and the calls the end-to-end
// suites make of it.
#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "snake.h"
#include "stdout_capture.h"

// An entry point of the library by name, or null.
template <typename Function>
Function loadEntryPoint(const char* name) {
  static void* library = dlopen(SNAKE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(dlsym(library, name));
}

// Every entry point of the header, looked up once; a member is null when the loaded
// library lacks it.
#define SNAKE_ENTRY_POINTS(X)                                                            \
  X(mainSnake) X(mainSnakeWithOptions) X(snakeBuildInfo) X(snakeVersionNumber)            \
  X(snakeVersionString) X(snakeImageCreate) X(snakeImageFree) X(snakeImageBytes)           \
  X(snakeImageSegment) X(snakeDrawPolygon) X(snakeFillRegion) X(snakeStopName)             \
  X(snakeStopLine) X(snakeStopAdvice) X(snakeRefusalName) X(snakeCheckArguments)

struct EntryPoints {
#define SNAKE_LOADED(name) decltype(&::name) name = loadEntryPoint<decltype(&::name)>(#name);
  SNAKE_ENTRY_POINTS(SNAKE_LOADED)
#undef SNAKE_LOADED
};

inline const EntryPoints& library() {
  static const EntryPoints entryPoints;
  return entryPoints;
}

// The names of the header's entry points that the loaded library lacks.
inline std::vector<std::string> missingEntryPoints() {
  std::vector<std::string> missing;
#define SNAKE_MISSING(name) \
  if (library().name == nullptr) missing.push_back(#name);
  SNAKE_ENTRY_POINTS(SNAKE_MISSING)
#undef SNAKE_MISSING
  return missing;
}

using MainSnake = decltype(&mainSnake);
using MainSnakeWithOptions = decltype(&mainSnakeWithOptions);

inline MainSnake loadMainSnake() { return loadEntryPoint<MainSnake>("mainSnake"); }
inline MainSnakeWithOptions loadMainSnakeWithOptions() {
  return loadEntryPoint<MainSnakeWithOptions>("mainSnakeWithOptions");
}

struct Call {
  std::vector<int32_t> image;
  int32_t rows = 0, cols = 0;
  std::vector<int32_t> seeds;
  int32_t spacing = 3;
  double pressure = 0.0;

  size_t resultSize() const { return static_cast<size_t>(rows) * cols * 3; }
  const int32_t* imageData() const { return image.empty() ? nullptr : image.data(); }
  const int32_t* seedData() const { return seeds.empty() ? nullptr : seeds.data(); }
  int32_t seedCount() const { return static_cast<int32_t>(seeds.size() / 2); }
};

// An 8-bit grey image and its seeds as a call.
inline Call sceneCall(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int32_t spacing,
                      double pressure) {
  Call call;
  call.rows = grey.rows;
  call.cols = grey.cols;
  call.image.resize(grey.total());
  for (int x = 0; x < grey.cols; ++x)
    for (int y = 0; y < grey.rows; ++y)
      call.image[static_cast<size_t>(x) * grey.rows + y] = grey.at<uchar>(y, x);
  for (const cv::Point& p : seeds) call.seeds.insert(call.seeds.end(), {p.x, p.y});
  call.spacing = spacing;
  call.pressure = pressure;
  return call;
}

// A dark 40 x 50 image with a bright disk of radius 14 and eight seeds on a ring
// five pixels outside it.
inline Call diskScene() {
  Call call;
  call.rows = 40;
  call.cols = 50;
  call.image.assign(static_cast<size_t>(call.rows) * call.cols, 30);
  for (int x = 0; x < call.cols; ++x)
    for (int y = 0; y < call.rows; ++y)
      if ((x - 25) * (x - 25) + (y - 20) * (y - 20) <= 14 * 14)
        call.image[static_cast<size_t>(x) * call.rows + y] = 200;
  call.seeds = {44, 20, 38, 33, 25, 39, 12, 33, 6, 20, 12, 7, 25, 1, 38, 7};
  call.spacing = 2;
  return call;
}

const int32_t kDirty = 77;

// What a call of mainSnakeWithOptions gave.
struct CallOutcome {
  std::vector<int32_t> result;
  SnakeReport report{};
  std::vector<float> points;
  std::string out;
};

// A call with these options and a report with room for `capacity` points.
inline CallOutcome runWithOptions(const Call& call, const SnakeOptions* options,
                                  int capacity = 4096) {
  const MainSnakeWithOptions entry = loadMainSnakeWithOptions();
  CallOutcome o;
  o.result.assign(call.resultSize(), kDirty);
  o.points.assign(2 * static_cast<size_t>(capacity > 0 ? capacity : 0) + 2, -1.0f);
  o.report.structSize = sizeof(SnakeReport);
  o.report.pointCapacity = capacity;
  o.report.points = o.points.data();
  o.out = captureStandardOutput([&] {
    entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(),
          o.result.data(), call.spacing, call.pressure, options, &o.report);
  });
  return o;
}

inline SnakeOptions fastOptions() { return SNAKE_OPTIONS_FAST; }

// A struct of a later version of the header: this version's fields, then more.
template <typename Struct>
struct Newer {
  Struct known;
  uint64_t later[4];
};

// mainSnake on the call; returns what it wrote to standard output.
inline std::string run(MainSnake entry, const Call& call, std::vector<int32_t>& result) {
  return captureStandardOutput([&] {
    entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(),
          result.data(), call.spacing, call.pressure);
  });
}

// The disk scene spoilt in one way that breaks one limit, and the limit it breaks.
struct OutOfLimits {
  const char* name;
  std::function<void(Call&)> spoil;
  int refusal;
};

inline std::vector<OutOfLimits> outOfLimitCalls() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"no image", [](Call& c) { c.image.clear(); }, SNAKE_REFUSAL_NULL_POINTER},
      {"no seeds", [](Call& c) { c.seeds.clear(); }, SNAKE_REFUSAL_NULL_POINTER},
      {"one seed", [](Call& c) { c.seeds.resize(2); }, SNAKE_REFUSAL_SEED_COUNT},
      {"equal first two seeds", [](Call& c) { c.seeds[2] = c.seeds[0], c.seeds[3] = c.seeds[1]; },
       SNAKE_REFUSAL_EQUAL_FIRST_SEEDS},
      {"spacing 0", [](Call& c) { c.spacing = 0; }, SNAKE_REFUSAL_SPACING},
      {"negative spacing", [](Call& c) { c.spacing = -4; }, SNAKE_REFUSAL_SPACING},
      {"pressure NaN", [nan](Call& c) { c.pressure = nan; }, SNAKE_REFUSAL_PRESSURE},
      {"pressure +inf", [inf](Call& c) { c.pressure = inf; }, SNAKE_REFUSAL_PRESSURE},
      {"pressure -inf", [inf](Call& c) { c.pressure = -inf; }, SNAKE_REFUSAL_PRESSURE},
      {"pressure beyond the float range", [](Call& c) { c.pressure = 1e300; },
       SNAKE_REFUSAL_PRESSURE},
      {"seeds at the integer limits",
       [](Call& c) { c.seeds = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX}; },
       SNAKE_REFUSAL_SEED_PERIMETER},
      {"too many contour points even for the banded solver",
       [](Call& c) { c.seeds = {0, 0, 300000, 0, 300000, 300000}, c.spacing = 2; },
       SNAKE_REFUSAL_CONTOUR_POINTS},
      {"polygon shorter than half a step", [](Call& c) { c.seeds = {5, 5, 6, 5}, c.spacing = 10; },
       SNAKE_REFUSAL_CONTOUR_TOO_SHORT},
  };
}
