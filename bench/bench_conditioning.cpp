// Cost of the image work of a call, before (the first formulation, kept in
// tests/reference) and after (the stages as the library computes them now), in the
// same run: the diffusion, the edge map, the force field, the corner map, the region
// mask without its closing 100 ms pause, and all of a call outside the evolution and
// the pause (before: composed as calls made it before the image was prepared; after:
// the prepared image).
// Noisy disk scenes of 256 to 4096 pixels square, on one worker thread and on all
// cores. Times are wall-clock: the work runs on OpenCV's worker threads.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "image_stages.h"
#include "worker_threads.h"

namespace {

using namespace image_stages;

const Inputs& cachedInputs(int side) {
  static std::map<int, Inputs> made;
  auto found = made.find(side);
  if (found == made.end()) found = made.emplace(side, inputsFor(side)).first;
  return found->second;
}

void registerBenchmarks() {
  for (const Stage& stage : kStages) {
    for (const auto& [variant, formulation] :
         {std::make_pair("before", &kBefore), std::make_pair("after", &kAfter)}) {
      const std::string name = std::string(stage.name) + "/" + variant;
      benchmark::RegisterBenchmark(name.c_str(), [&stage, f = formulation](benchmark::State& state) {
        const Inputs& in = cachedInputs(static_cast<int>(state.range(0)));
        const WorkerThreads pool(static_cast<int>(state.range(1)));
        for (auto _ : state) benchmark::DoNotOptimize(stage.run(*f, in).front().data);
      })
          ->ArgsProduct({kSides, {1, cv::getNumberOfCPUs()}})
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
