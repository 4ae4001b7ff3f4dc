// peak_memory [SIDE] [RADIUS] [SPACING]: the memory one call of mainSnake needs.
//
// Builds a noisy disk scene of SIDE x SIDE pixels (default 2048) with a disk of
// RADIUS pixels (default 150) and its seed ring, makes the caller's buffers resident,
// then resets the process's peak resident size and calls mainSnake once. The peak
// reached during the call, less what was resident before it, is the call's own
// memory; it is printed next to the size of one float field of the image.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_support.h"
#include "scenes.h"
#include "snake.h"

namespace {

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Makes VmHWM start again from the current resident size (Linux 4.0 and later).
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::atoi(argv[1]) : 2048;
  const double radius = argc > 2 ? std::atof(argv[2]) : 150;
  const int spacing = argc > 3 ? std::atoi(argv[3]) : 3;

  SceneSpec layout;
  layout.size = {side, side};
  layout.centre = {side / 2.0, side / 2.0};
  layout.halfAxes = {radius, radius};
  layout.seedMargin = radius / 4;
  layout.seedCount = 16;
  const Scene scene = makeScene(layout);
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  const std::vector<int32_t> seeds = seedPairs(scene.seeds);
  std::vector<int32_t> result(values.size() * 3, 1);  // written, so resident

  if (!resetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size\n");
    return 1;
  }
  const long before = statusKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  // The library's lines go to standard output; the report goes to standard error.
  mainSnake(values.data(), side, side, seeds.data(), static_cast<int32_t>(scene.seeds.size()),
            result.data(), spacing, -0.3);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKiB("VmHWM");

  long contourPixels = 0;
  for (size_t i = 2; i < result.size(); i += 3) contourPixels += result[i] == 255;
  const double fieldMiB = static_cast<double>(side) * side * 4 / (1 << 20);
  const double callMiB = (peak - before) / 1024.0;
  std::fprintf(stderr,
               "%d x %d scene, disk radius %.0f, spacing %d: %.1f s, %ld contour pixels\n"
               "resident before the call %.1f MiB, peak during it %.1f MiB\n"
               "the call's own peak %.1f MiB = %.1f float fields of %.1f MiB\n",
               side, side, radius, spacing, seconds, contourPixels, before / 1024.0,
               peak / 1024.0, callMiB, callMiB / fieldMiB, fieldMiB);
  return 0;
}
