// Cost of the image conditioning: the anisotropic diffusion and the edge map.
#include <benchmark/benchmark.h>

#include "bench_scenes.h"
#include "conditioning/conditioning.h"

namespace {

const double kTimeStep = 0.142857;

void BM_DiffuseImage(benchmark::State& state) {
  const Scene scene = noisyDiskScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const cv::Mat smoothed = diffuseImage(scene.image, kTimeStep);
    benchmark::DoNotOptimize(smoothed.data);
  }
}
BENCHMARK(BM_DiffuseImage)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_GradientMagnitudeMap(benchmark::State& state) {
  const Scene scene = noisyDiskScene(static_cast<int>(state.range(0)));
  const cv::Mat smoothed = diffuseImage(scene.image, kTimeStep);
  for (auto _ : state) {
    const cv::Mat edgeMap = gradientMagnitudeMap(smoothed);
    benchmark::DoNotOptimize(edgeMap.data);
  }
}
BENCHMARK(BM_GradientMagnitudeMap)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
