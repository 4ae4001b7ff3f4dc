// edge_map_tool IMAGE OUT: writes the library's edge map of an image file (read as
// 8-bit grey) to OUT as raw float32 values in row order. The Python package computes
// the same map in NumPy; its tests compare the two bit for bit.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include "entry/pipeline.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: edge_map_tool IMAGE OUT\n");
    return 2;
  }
  const cv::Mat grey = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
  if (grey.empty()) {
    std::fprintf(stderr, "edge_map_tool: cannot read %s\n", argv[1]);
    return 1;
  }
  const cv::Mat edges = conditionImage(grey);
  std::FILE* out = std::fopen(argv[2], "wb");
  const size_t count = edges.total();
  const bool written = out != nullptr && std::fwrite(edges.ptr<float>(), sizeof(float), count, out) == count;
  if (out != nullptr && std::fclose(out) != 0) return 1;
  return written ? 0 : 1;
}
