// Cost of the snake step and of the evolution: the inversion of the N x N snake
// matrix, the banded solve, a step with either solver with and without reused
// systems, and whole calls end to end and split by stage.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "bench_scenes.h"
#include "entry/pipeline.h"
#include "evolution/evolution.h"
#include "host_support.h"
#include "regions/regions.h"
#include "snake.h"

extern "C" void dpbtrs_(const char* uplo, const int* n, const int* kd, const int* nrhs,
                        const double* ab, const int* ldab, double* b, const int* ldb, int* info,
                        size_t uploLength);

namespace {

cv::Mat circle(double cx, double cy, double radius, int points) {
  cv::Mat contour(points, 2, CV_32FC1);
  for (int i = 0; i < points; ++i) {
    contour.at<float>(i, 0) = static_cast<float>(cx + radius * std::cos(2 * CV_PI * i / points));
    contour.at<float>(i, 1) = static_cast<float>(cy + radius * std::sin(2 * CV_PI * i / points));
  }
  return contour;
}

struct StepInputs {
  cv::Mat contour, forceX, forceY, alpha, beta, kappa, pressure;
};

// A contour of n points on a 512 x 512 image. With `varying`, the weights differ
// between the left and the right half of the image, so they differ along the contour.
StepInputs stepInputs(int n, bool varying) {
  const cv::Size size(512, 512);
  StepInputs in;
  in.contour = circle(256, 256, 200, n);
  in.forceX = cv::Mat(size, CV_32FC1, cv::Scalar(0.3));
  in.forceY = cv::Mat(size, CV_32FC1, cv::Scalar(-0.2));
  in.alpha = cv::Mat(size, CV_32FC1, cv::Scalar(1.0));
  in.beta = in.alpha.clone();
  in.kappa = cv::Mat(size, CV_32FC1, cv::Scalar(0.8));
  in.pressure = cv::Mat(size, CV_32FC1, cv::Scalar(0.3));
  if (varying) {
    for (cv::Mat* m : {&in.alpha, &in.beta}) m->colRange(0, 256).setTo(0.2);
    in.kappa.colRange(0, 256).setTo(1.0);
    in.pressure.colRange(0, 256).setTo(-0.05);
  }
  return in;
}

void BM_InvertSnakeMatrix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cv::Mat a = cv::Mat::eye(n, n, CV_32FC1) * 1.8;
  for (int i = 0; i < n; ++i) {
    a.at<float>(i, i) += 6.0f;
    a.at<float>(i, (i + 1) % n) = a.at<float>((i + 1) % n, i) = -4.0f;
    a.at<float>(i, (i + 2) % n) = a.at<float>((i + 2) % n, i) = 1.0f;
  }
  cv::Mat inverse;
  for (auto _ : state) {
    cv::invert(a, inverse, cv::DECOMP_SVD);
    benchmark::DoNotOptimize(inverse.data);
  }
}
BENCHMARK(BM_InvertSnakeMatrix)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// The substitutions with the banded factor that every sub-iteration makes for x and
// y: LAPACK's dpbtrs, as the banded solver first called it (formulation 0), against
// the library's own substitution with the same operations (formulation 1).
void BM_BandedSubstitution(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool lapack = state.range(1) == 0;
  std::vector<float> alpha(n), beta(n);
  for (int i = 0; i < n; ++i) {
    alpha[i] = i % 7 < 3 ? 0.2f : 1.0f;
    beta[i] = i % 5 < 2 ? 0.2f : 1.0f;
  }
  BandedFactors factors;
  if (!factorBandedSystem(alpha, beta, 1.8, factors)) {
    state.SkipWithError("factorisation failed");
    return;
  }
  const int m = n - 2, columns = 2, bandRows = 3, bandwidth = 2;
  std::vector<double> right(2 * static_cast<size_t>(m)), values;
  for (int i = 0; i < 2 * m; ++i) right[i] = 100.0 + i % 37;
  for (auto _ : state) {
    values = right;
    if (lapack) {
      int info = 0;
      dpbtrs_("L", &m, &bandwidth, &columns, factors.band.data(), &bandRows, values.data(), &m,
              &info, 1);
    } else {
      substituteBand(m, factors.band, values.data(), columns, m);
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetLabel(lapack ? "dpbtrs" : "substitution");
  state.counters["per_point"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BandedSubstitution)
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}})
    ->ArgNames({"N", "formulation"})
    ->Unit(benchmark::kMicrosecond);

const char* solverName(Solver solver) { return solver == Solver::Banded ? "banded" : "svd"; }

// One snake step; with the cache, as inside an evolution after its first step. The
// per-point rate shows the banded step's cost growing linearly with N.
void BM_SnakeStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool varying = state.range(1) != 0, cached = state.range(2) != 0;
  const Solver solver = static_cast<Solver>(state.range(3));
  const StepInputs in = stepInputs(n, varying);
  SystemCache cache;
  for (auto _ : state) {
    const cv::Mat moved = snakeStep(in.contour, in.forceX, in.forceY, in.alpha, in.beta, in.kappa,
                                    in.pressure, 1.8, cached ? &cache : nullptr, solver);
    benchmark::DoNotOptimize(moved.data);
  }
  state.SetLabel(solverName(solver));
  state.counters["per_point"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (cached) {
    state.counters["reuse"] = static_cast<double>(cache.hits) / (cache.hits + cache.misses);
  }
}
BENCHMARK(BM_SnakeStep)
    ->ArgsProduct({{100, 1000}, {0, 1}, {0, 1}, {static_cast<int>(Solver::Svd)}})
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}, {0, 1}, {static_cast<int>(Solver::Banded)}})
    ->ArgNames({"N", "varying", "cached", "solver"})
    ->Unit(benchmark::kMillisecond);

// Standard output sent to /dev/null while a benchmark runs: the library's lines
// would interleave with the report.
class QuietStandardOutput {
 public:
  QuietStandardOutput() : saved_(dup(STDOUT_FILENO)), sink_(open("/dev/null", O_WRONLY)) {
    std::fflush(stdout);
    dup2(sink_, STDOUT_FILENO);
  }
  ~QuietStandardOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(sink_);
  }

 private:
  int saved_, sink_;
};

// A whole call on a noisy disk scene scaled to the image size: mainSnake (the SVD
// solver with its pause), or mainSnakeWithOptions with the banded solver, no pause.
void BM_Call(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Solver solver = static_cast<Solver>(state.range(1));
  const Scene scene = noisyDiskScene(side);
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  const std::vector<int32_t> seeds = seedPairs(scene.seeds);
  std::vector<int32_t> result(values.size() * 3);
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  SnakeReport report{};
  report.structSize = sizeof report;
  const QuietStandardOutput quiet;
  for (auto _ : state) {
    mainSnakeWithOptions(values.data(), side, side, seeds.data(),
                         static_cast<int32_t>(scene.seeds.size()), result.data(), 3, -0.3,
                         solver == Solver::Banded ? &fast : nullptr, &report);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetLabel(solver == Solver::Banded ? "banded, no pause" : "mainSnake");
  state.counters["steps"] = report.steps;
  state.counters["points"] = report.pointCount;
}
BENCHMARK(BM_Call)
    ->ArgsProduct({{256, 512}, {static_cast<int>(Solver::Svd)}})
    ->ArgsProduct({{256, 512, 1024, 2048}, {static_cast<int>(Solver::Banded)}})
    ->ArgNames({"side", "solver"})
    ->Unit(benchmark::kMillisecond);

// Where one banded call's time goes: stage 0 the conditioning (diffusion and edge
// map), 1 the region mask without its pause, 2 the evolution, each timed alone on the
// same scene.
void BM_PipelineStage(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Scene scene = noisyDiskScene(side);
  const cv::Mat edgeMap = conditionImage(scene.image);
  const SeedContour seeds = seedContour(scene.seeds, 3, side, side);
  const cv::Mat mask = buildRegionMask(scene.image, edgeMap, seeds.startContour, false);
  const cv::Mat internal = makeInternalWeightMap(mask), external = makeExternalWeightMap(mask);
  const cv::Mat pressure = makePressureMap(mask, -0.3, seeds.orientation);
  const EvolutionSettings banded{Solver::Banded, false, {}};
  EvolutionStats stats;
  for (auto _ : state) {
    cv::Mat out;
    switch (state.range(1)) {
      case 0: out = conditionImage(scene.image); break;
      case 1: out = buildRegionMask(scene.image, edgeMap, seeds.startContour, false); break;
      default:
        out = evolveContour(edgeMap, seeds.startContour, 3, internal, internal, external,
                            pressure, 1.8, &stats, banded);
    }
    benchmark::DoNotOptimize(out.data);
  }
  if (state.range(1) == 2) {
    state.counters["steps"] = stats.steps;
    state.counters["points"] = seeds.startContour.rows;
    state.counters["factored"] = static_cast<double>(stats.systemMisses);
    state.counters["reused"] = static_cast<double>(stats.systemHits);
  }
}
BENCHMARK(BM_PipelineStage)
    ->ArgsProduct({{256, 512, 1024, 2048}, {0, 1, 2}})
    ->ArgNames({"side", "stage"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
