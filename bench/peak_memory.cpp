// peak_memory: the peak resident memory of each image stage of a call, before (the
// first formulation, kept in tests/reference) and after (as the library computes it
// now), on noisy disk scenes of 256 to 4096 pixels square, on one worker thread and
// on all cores. Every measurement runs in a process of its own (this program started
// again as "peak_memory stage NAME before|after SIDE THREADS"), so that memory one
// measurement freed and the allocator kept cannot hide the next one's peak.
//
// peak_memory call [SIDE] [RADIUS] [SPACING] [svd|banded]: one whole call of mainSnake
// (svd, the default) or of mainSnakeWithOptions with the banded solver on a noisy
// disk scene of SIDE x SIDE pixels (default 2048) with a disk of RADIUS pixels
// (default 150) and its seed ring, at SPACING (default 3).
//
// peak_memory prepared [SIDE] [RADIUS] [SPACING]: on the same scene, the preparation
// of the image (snakeImageCreate) and then one segmentation on it (snakeImageSegment
// with SNAKE_OPTIONS_FAST), each measured alone.
//
// Either way the caller's data is made resident first, then the process's peak
// resident size is reset; the peak reached during the work, less what was resident
// before it, is the work's own memory, printed next to the size of one float field
// of the image.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host_support.h"
#include "image_stages.h"
#include "scenes.h"
#include "snake.h"
#include "worker_threads.h"

namespace {

using namespace image_stages;

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes VmHWM start again from the current resident size (Linux 4.0 and later), with
// the memory that the allocator keeps but nothing uses given back first.
bool resetPeak() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

double fieldMiB(int side) { return static_cast<double>(side) * side * 4 / (1 << 20); }

Scene diskScene(int side, double radius) {
  SceneSpec layout;
  layout.size = {side, side};
  layout.centre = {side / 2.0, side / 2.0};
  layout.halfAxes = {radius, radius};
  layout.seedMargin = radius / 4;
  layout.seedCount = 16;
  return makeScene(layout);
}

// The peak resident memory that `work` adds, in KiB, or -1 when it cannot be measured.
template <typename Work>
long ownPeakKiB(const Work& work) {
  if (!resetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size\n");
    return -1;
  }
  const long before = statusKiB("VmRSS");
  work();
  return statusKiB("VmHWM") - before;
}

void printPeak(const char* what, long kib, int side) {
  const double mib = kib / 1024.0;
  std::fprintf(stderr, "%s: own peak %.1f MiB = %.1f float fields of %.1f MiB\n", what, mib,
               mib / fieldMiB(side), fieldMiB(side));
}

long contourPixels(const std::vector<int32_t>& result) {
  long count = 0;
  for (size_t i = 2; i < result.size(); i += 3) count += result[i] == 255;
  return count;
}

int measureCall(int side, double radius, int spacing, const std::string& solver) {
  if (solver != "svd" && solver != "banded") return 2;
  const Scene scene = diskScene(side, radius);
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  const std::vector<int32_t> seeds = seedPairs(scene.seeds);
  std::vector<int32_t> result(values.size() * 3, 1);  // written, so resident

  const long resident = statusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  // The library's lines go to standard output; the report goes to standard error.
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  const long peak = ownPeakKiB([&] {
    mainSnakeWithOptions(values.data(), side, side, seeds.data(),
                         static_cast<int32_t>(scene.seeds.size()), result.data(), spacing, -0.3,
                         solver == "banded" ? &fast : nullptr, nullptr);
  });
  if (peak < 0) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr,
               "%s: %d x %d scene, disk radius %.0f, spacing %d: %.1f s, %ld contour pixels\n"
               "resident before the call %.1f MiB\n",
               solver == "banded" ? "banded call" : "mainSnake", side, side, radius, spacing,
               seconds, contourPixels(result), resident / 1024.0);
  printPeak("the call", peak, side);
  return 0;
}

int measurePrepared(int side, double radius, int spacing) {
  const Scene scene = diskScene(side, radius);
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  const std::vector<int32_t> seeds = seedPairs(scene.seeds);
  std::vector<int32_t> result(values.size() * 3, 1);  // written, so resident

  SnakeImage* image = nullptr;
  const long preparing = ownPeakKiB([&] { image = snakeImageCreate(values.data(), side, side, nullptr); });
  if (preparing < 0 || image == nullptr) return 1;
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  const long segmenting = ownPeakKiB([&] {
    snakeImageSegment(image, seeds.data(), static_cast<int32_t>(scene.seeds.size()), result.data(),
                      spacing, -0.3, &fast, nullptr);
  });
  const size_t bytes = snakeImageBytes(image);
  snakeImageFree(image);
  if (segmenting < 0) return 1;
  std::fprintf(stderr, "%d x %d scene, disk radius %.0f, spacing %d: %ld contour pixels\n"
               "the prepared image holds %.1f MiB\n", side, side, radius, spacing,
               contourPixels(result), bytes / 1048576.0);
  printPeak("snakeImageCreate", preparing, side);
  printPeak("snakeImageSegment", segmenting, side);
  return 0;
}

// One stage in this process: prints its own peak in KiB on standard output.
int measureStage(const std::string& name, const std::string& variant, int side, int threads) {
  const Stage* stage = nullptr;
  for (const Stage& s : kStages) {
    if (name == s.name) stage = &s;
  }
  if (stage == nullptr || (variant != "before" && variant != "after")) return 2;
  const WorkerThreads pool(threads);
  // The pool's threads and their stacks exist before the measurement starts.
  cv::parallel_for_(cv::Range(0, 4 * threads), [](const cv::Range&) {});
  const Inputs in = inputsFor(side);
  if (!resetPeak()) return 1;
  const long before = statusKiB("VmRSS");
  const std::vector<cv::Mat> results = stage->run(variant == "before" ? kBefore : kAfter, in);
  std::printf("%ld\n", statusKiB("VmHWM") - before);
  return 0;
}

// The peak in MiB that `self stage ...` reports, or a negative value.
double stagePeakMiB(const std::string& self, const Stage& stage, const char* variant, int side,
                    int threads) {
  const std::string command = "'" + self + "' stage " + stage.name + " " + variant + " " +
                              std::to_string(side) + " " + std::to_string(threads);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  return pclose(child) == 0 && kib >= 0 ? kib / 1024.0 : -1;
}

int measureAllStages() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  std::printf("Peak resident memory of each stage, its inputs excluded: MiB (float fields of the image)\n");
  std::printf("%6s %8s  %-12s %18s %18s\n", "side", "threads", "stage", "before", "after");
  for (const int64_t side : kSides) {
    for (const int threads : {1, cv::getNumberOfCPUs()}) {
      for (const Stage& stage : kStages) {
        std::printf("%6d %8d  %-12s", static_cast<int>(side), threads, stage.name);
        for (const char* variant : {"before", "after"}) {
          const double mib = stagePeakMiB(self, stage, variant, static_cast<int>(side), threads);
          if (mib < 0) {
            std::printf(" %18s", "failed");
          } else {
            std::printf(" %9.1f (%5.1f)", mib, mib / fieldMiB(static_cast<int>(side)));
          }
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "call") {
    return measureCall(argc > 2 ? std::atoi(argv[2]) : 2048, argc > 3 ? std::atof(argv[3]) : 150,
                       argc > 4 ? std::atoi(argv[4]) : 3, argc > 5 ? argv[5] : "svd");
  }
  if (mode == "prepared") {
    return measurePrepared(argc > 2 ? std::atoi(argv[2]) : 2048, argc > 3 ? std::atof(argv[3]) : 150,
                           argc > 4 ? std::atoi(argv[4]) : 3);
  }
  if (mode == "stage" && argc == 6) {
    return measureStage(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc == 1) return measureAllStages();
  std::fprintf(stderr,
               "usage: peak_memory                        every stage, before and after\n"
               "       peak_memory call [SIDE] [RADIUS] [SPACING] [svd|banded]   one whole call\n"
               "       peak_memory prepared [SIDE] [RADIUS] [SPACING]   preparing, then segmenting\n");
  return 2;
}
