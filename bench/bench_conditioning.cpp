// Cost of the image work of a call, before (the first formulation, kept in
// tests/reference) and after (the stages as the library computes them now), in the
// same run: the diffusion, the edge map, the force field, the region mask without
// its closing 100 ms pause, and all of a call outside the evolution and the pause.
// Noisy disk scenes of 256 to 4096 pixels square, on one worker thread and on all
// cores. Times are wall-clock: the work runs on OpenCV's worker threads.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_scenes.h"
#include "conditioning/conditioning.h"
#include "contour/contour.h"
#include "evolution/evolution.h"
#include "reference_stages.h"
#include "regions/region_mask_steps.h"
#include "regions/regions.h"
#include "worker_threads.h"

namespace {

const double kTimeStep = 0.142857;
const double kSeedSpacing = 10.0;
const int kSpacing = 3;
const double kPressure = -0.3;

// What each stage takes, made once per size.
struct Inputs {
  Scene scene;
  cv::Mat smoothed, edgeMap, startContour;
};

const Inputs& inputsFor(int side) {
  static std::map<int, Inputs> made;
  auto found = made.find(side);
  if (found == made.end()) {
    Inputs in;
    in.scene = noisyDiskScene(side);
    in.smoothed = diffuseImage(in.scene.image, kTimeStep);
    in.edgeMap = gradientMagnitudeMap(in.smoothed);
    in.startContour = resampleContour(densifyContour(in.scene.seeds, kSeedSpacing), kSpacing, side, side);
    found = made.emplace(side, std::move(in)).first;
  }
  return found->second;
}

// One formulation of the image stages.
struct Stages {
  std::function<cv::Mat(const cv::Mat&, double)> diffuse;
  std::function<cv::Mat(const cv::Mat&)> edgeMap;
  std::function<void(const cv::Mat&, cv::Mat&, cv::Mat&)> forceField;
  std::function<cv::Mat(const cv::Mat&, const cv::Mat&, const cv::Mat&)> regionMask;
};

const Stages kBefore = {referenceDiffuseImage, referenceGradientMagnitudeMap,
                        referenceBuildForceField, referenceRegionAndCornerMask};
const Stages kAfter = {diffuseImage, gradientMagnitudeMap, buildForceField, regionAndCornerMask};

// Everything a call does before its evolution loop starts, in the call's order, but
// the region mask's pause: conditioning, start contour, region mask, parameter maps
// and the force field that the loop builds first.
void imageWork(const Stages& stages, const Scene& scene) {
  const cv::Mat& image = scene.image;
  const cv::Mat edgeMap = stages.edgeMap(stages.diffuse(image, kTimeStep));
  const int orientation = seedOrientation(scene.seeds);
  const cv::Mat start =
      resampleContour(densifyContour(scene.seeds, kSeedSpacing), kSpacing, image.rows, image.cols);
  const cv::Mat mask = stages.regionMask(image, edgeMap, start);
  const cv::Mat maps[] = {makeInternalWeightMap(mask), makeInternalWeightMap(mask),
                          makeExternalWeightMap(mask), makePressureMap(mask, kPressure, orientation)};
  cv::Mat forceX, forceY;
  stages.forceField(edgeMap, forceX, forceY);
  benchmark::DoNotOptimize(maps[0].data);
  benchmark::DoNotOptimize(forceX.data);
}

using StageRun = std::function<void(const Stages&, const Inputs&)>;

const std::vector<std::pair<std::string, StageRun>> kStageRuns = {
    {"diffusion",
     [](const Stages& s, const Inputs& in) {
       benchmark::DoNotOptimize(s.diffuse(in.scene.image, kTimeStep).data);
     }},
    {"edge_map",
     [](const Stages& s, const Inputs& in) { benchmark::DoNotOptimize(s.edgeMap(in.smoothed).data); }},
    {"force_field",
     [](const Stages& s, const Inputs& in) {
       cv::Mat forceX, forceY;
       s.forceField(in.edgeMap, forceX, forceY);
       benchmark::DoNotOptimize(forceX.data);
     }},
    {"region_mask",
     [](const Stages& s, const Inputs& in) {
       benchmark::DoNotOptimize(s.regionMask(in.scene.image, in.edgeMap, in.startContour).data);
     }},
    {"image_work", [](const Stages& s, const Inputs& in) { imageWork(s, in.scene); }},
};

void registerBenchmarks() {
  for (const auto& [stage, run] : kStageRuns) {
    for (const auto& [variant, stages] : {std::make_pair("before", &kBefore), std::make_pair("after", &kAfter)}) {
      benchmark::RegisterBenchmark((stage + "/" + variant).c_str(),
                                   [run = run, stages = stages](benchmark::State& state) {
                                     const Inputs& in = inputsFor(static_cast<int>(state.range(0)));
                                     const WorkerThreads pool(static_cast<int>(state.range(1)));
                                     for (auto _ : state) run(*stages, in);
                                   })
          ->ArgsProduct({{256, 1024, 2048, 4096}, {1, cv::getNumberOfCPUs()}})
          ->ArgNames({"side", "threads"})
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
