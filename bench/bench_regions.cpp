// Cost of the region and corner mask, whole and by step. The whole stage includes its
// closing 100 ms pause; the steps show where the rest of the time goes.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench_scenes.h"
#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"

namespace {

// What mainSnake hands to the stage: the image, its edge map and the start contour.
struct MaskInputs {
  cv::Mat image, edgeMap, contour;
};

// Runs once per benchmark call, outside the timed loops. The disk scales with the side while the
// resampling argument stays 3: side 256 gives a radius of 35 * 1.6 = 56 pixels, side 1024 one of
// 224, so the contour's length grows with the image too.
MaskInputs maskInputs(int side) {
  const Scene scene = noisyDiskScene(side);
  MaskInputs in;
  in.image = scene.image;
  in.edgeMap = gradientMagnitudeMap(diffuseImage(scene.image, 0.142857));
  in.contour = resampleContour(densifyContour(scene.seeds, 10.0), 3, side, side);
  return in;
}

void BM_BuildRegionMask(benchmark::State& state) {
  const MaskInputs in = maskInputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const cv::Mat mask = buildRegionMask(in.image, in.edgeMap, in.contour);
    benchmark::DoNotOptimize(mask.data);
  }
}
BENCHMARK(BM_BuildRegionMask)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ClosedThresholdMap(benchmark::State& state) {
  const MaskInputs in = maskInputs(static_cast<int>(state.range(0)));
  // The element depends only on the image size, so it is built before the loop and its cost stays
  // out of the timing.
  const cv::Mat element = regionElement(in.image.size());
  for (auto _ : state) {
    // The strength map and its deviation are recomputed in each iteration, so this time covers
    // them as well as the threshold and closing.
    const cv::Mat strength = edgeStrength(in.edgeMap);
    const cv::Mat closed = closedThresholdMap(strength, strengthDeviation(strength), element);
    benchmark::DoNotOptimize(closed.data);
  }
}
BENCHMARK(BM_ClosedThresholdMap)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_CornerMap(benchmark::State& state) {
  const MaskInputs in = maskInputs(static_cast<int>(state.range(0)));
  const cv::Mat element = regionElement(in.image.size());
  for (auto _ : state) {
    // Works from the raw image, not the edge map, so the diffusion in maskInputs has no influence
    // on this result.
    const cv::Mat corners = cornerMap(in.image, element);
    benchmark::DoNotOptimize(corners.data);
  }
}
BENCHMARK(BM_CornerMap)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_SmallComponentMap(benchmark::State& state) {
  const MaskInputs in = maskInputs(static_cast<int>(state.range(0)));
  const cv::Mat element = regionElement(in.image.size());
  const cv::Mat strength = edgeStrength(in.edgeMap);
  cv::Mat regions, regions8;
  // The pixelwise maximum joins the two maps: a pixel set in either one stays set.
  cv::max(closedThresholdMap(strength, strengthDeviation(strength), element),
          cornerMap(in.image, element), regions);
  regions.convertTo(regions8, CV_8U);
  // The limit comes from the start contour, so it changes with the side but is fixed during the
  // loop; the counter L reports it beside the time.
  const int limit = componentSizeLimit(in.contour);
  for (auto _ : state) {
    const cv::Mat erase = smallComponentMap(regions8, limit);
    benchmark::DoNotOptimize(erase.data);
  }
  state.counters["L"] = limit;
}
BENCHMARK(BM_SmallComponentMap)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
