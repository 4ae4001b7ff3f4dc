// What a prepared image saves, in one run: a whole call (mainSnakeWithOptions with
// SNAKE_OPTIONS_FAST), the preparation alone (snakeImageCreate), one segmentation on
// the prepared image (snakeImageSegment), and snake-cli's sweep of 15 settings
// (spacings 2, 3, 5 by pressures -0.3 to 0.1 on one prepared image, in threads of
// their own) against the whole call. The scene is a noisy disk of radius 40 in an
// image of 1024 or 2048 pixels square, its seed ring 15 pixels out: a short contour,
// so that the image work dominates a call. Times are wall-clock, on all cores.
#include <benchmark/benchmark.h>

#include <vector>

#include "host_support.h"
#include "scenes.h"
#include "snake.h"
#include "sweep.h"

namespace {

const int kSpacing = 3;
const double kPressure = -0.3;

Scene smallDiskScene(int side) {
  SceneSpec layout;
  layout.size = {side, side};
  layout.centre = {side / 2.0, side / 2.0};
  layout.halfAxes = {40, 40};
  layout.seedMargin = 15;
  layout.seedCount = 16;
  return makeScene(layout);
}

// The scene in the C interface's buffers.
struct CallInputs {
  Scene scene;
  std::vector<int32_t> values, seeds, result;
  explicit CallInputs(int side)
      : scene(smallDiskScene(side)),
        values(columnMajorValues(scene.image)),
        seeds(seedPairs(scene.seeds)),
        result(values.size() * 3) {}
  int side() const { return scene.image.rows; }
  int32_t seedCount() const { return static_cast<int32_t>(scene.seeds.size()); }
};

SnakeReport emptyReport() {
  SnakeReport report{};
  report.structSize = sizeof report;
  return report;
}

void BM_WholeCall(benchmark::State& state) {
  CallInputs in(static_cast<int>(state.range(0)));
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  SnakeReport report = emptyReport();
  for (auto _ : state) {
    mainSnakeWithOptions(in.values.data(), in.side(), in.side(), in.seeds.data(), in.seedCount(),
                         in.result.data(), kSpacing, kPressure, &fast, &report);
    benchmark::DoNotOptimize(in.result.data());
  }
  state.counters["steps"] = report.steps;
  state.counters["points"] = report.pointCount;
}

void BM_PrepareImage(benchmark::State& state) {
  CallInputs in(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SnakeImage* image = snakeImageCreate(in.values.data(), in.side(), in.side(), nullptr);
    benchmark::DoNotOptimize(image);
    snakeImageFree(image);
  }
}

void BM_SegmentPrepared(benchmark::State& state) {
  CallInputs in(static_cast<int>(state.range(0)));
  SnakeImage* image = snakeImageCreate(in.values.data(), in.side(), in.side(), nullptr);
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  SnakeReport report = emptyReport();
  for (auto _ : state) {
    snakeImageSegment(image, in.seeds.data(), in.seedCount(), in.result.data(), kSpacing,
                      kPressure, &fast, &report);
    benchmark::DoNotOptimize(in.result.data());
  }
  snakeImageFree(image);
  state.counters["steps"] = report.steps;
  state.counters["points"] = report.pointCount;
}

void BM_Sweep15(benchmark::State& state) {
  const Scene scene = smallDiskScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::vector<SweepTrial> trials =
        sweepSettings(scene.image, scene.seeds, {2, 3, 5}, {-0.3, -0.2, -0.1, 0.0, 0.1});
    benchmark::DoNotOptimize(trials.data());
  }
}

}  // namespace

BENCHMARK(BM_WholeCall)->Arg(1024)->Arg(2048)->ArgName("side")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareImage)->Arg(1024)->Arg(2048)->ArgName("side")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentPrepared)->Arg(1024)->Arg(2048)->ArgName("side")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep15)->Arg(1024)->Arg(2048)->ArgName("side")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
