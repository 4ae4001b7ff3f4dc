#include "realistic_images.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

// SplitMix64: a fixed, portable sequence.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int between(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t state_;
};

// Grey levels are built up in int32 canvases and clipped to 0 ... 255 at the end.
using Canvas = cv::Mat_<int32_t>;

// Smooth random relief: values in [-amplitude, amplitude] on a lattice of cells of
// cellX x cellY pixels, bilinearly interpolated with integer weights. Cells long in
// one direction give grain.
Canvas valueNoise(cv::Size size, int cellX, int cellY, int amplitude, Random& random) {
  const int latticeCols = size.width / cellX + 2;
  const int latticeRows = size.height / cellY + 2;
  Canvas lattice(latticeRows, latticeCols);
  for (int32_t& v : lattice) v = random.between(-amplitude, amplitude);
  Canvas noise(size);
  for (int y = 0; y < size.height; ++y) {
    const int gy = y / cellY, fy = y % cellY;
    for (int x = 0; x < size.width; ++x) {
      const int gx = x / cellX, fx = x % cellX;
      const int64_t top = int64_t{lattice(gy, gx)} * (cellX - fx) + int64_t{lattice(gy, gx + 1)} * fx;
      const int64_t bottom =
          int64_t{lattice(gy + 1, gx)} * (cellX - fx) + int64_t{lattice(gy + 1, gx + 1)} * fx;
      noise(y, x) = static_cast<int32_t>((top * (cellY - fy) + bottom * fy) / (cellX * cellY));
    }
  }
  return noise;
}

// Sensor noise, roughly normal: the sum of four uniform draws in [-spread, spread].
void addSensorNoise(Canvas& canvas, int spread, Random& random) {
  for (int32_t& v : canvas) {
    for (int i = 0; i < 4; ++i) v += random.between(-spread, spread);
  }
}

// The optics' blur: (1 2 1) / 4 along both axes, edges replicated.
Canvas blurred(const Canvas& canvas) {
  Canvas across(canvas.size()), out(canvas.size());
  const int rows = canvas.rows, cols = canvas.cols;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      across(y, x) = (canvas(y, std::max(x - 1, 0)) + 2 * canvas(y, x) +
                      canvas(y, std::min(x + 1, cols - 1))) / 4;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      out(y, x) = (across(std::max(y - 1, 0), x) + 2 * across(y, x) +
                   across(std::min(y + 1, rows - 1), x)) / 4;
  return out;
}

// A shape as the test "is this point inside", the point given in eighths of a pixel
// relative to the shape's centre.
using Inside = std::function<bool(int64_t u, int64_t v)>;

// Axis-aligned or tilted ellipse with half-axes a and b (pixels). Tilted ones are
// turned by the angle whose cosine is 4/5 and sine 3/5, which keeps the test exact.
Inside ellipse(int a, int b, bool tilted = false) {
  return [a, b, tilted](int64_t u, int64_t v) {
    if (tilted) {
      const int64_t tu = 4 * u + 3 * v, tv = -3 * u + 4 * v;  // five times the turned point
      return tu * tu * b * b + tv * tv * a * a <= 25 * 64 * int64_t{a} * a * b * b;
    }
    return u * u * b * b + v * v * a * a <= 64 * int64_t{a} * a * b * b;
  };
}

// A rounded box: |u / a|^4 + |v / b|^4 <= 1, in exact double arithmetic.
Inside roundedBox(int a, int b) {
  return [a, b](int64_t u, int64_t v) {
    const double ru = static_cast<double>(u) / (8.0 * a), rv = static_cast<double>(v) / (8.0 * b);
    return ru * ru * ru * ru + rv * rv * rv * rv <= 1.0;
  };
}

// Paints `value` over the canvas where `inside` holds, blended at the edge by the
// share of a 4 x 4 grid of samples in the pixel that falls inside.
void paint(Canvas& canvas, cv::Point centre, int reach, const Inside& inside,
           const std::function<int(int x, int y)>& value) {
  const int x0 = std::max(centre.x - reach, 0), x1 = std::min(centre.x + reach, canvas.cols - 1);
  const int y0 = std::max(centre.y - reach, 0), y1 = std::min(centre.y + reach, canvas.rows - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int covered = 0;
      for (int sy = 1; sy < 8; sy += 2)
        for (int sx = 1; sx < 8; sx += 2)
          covered += inside(8 * (x - centre.x) + sx - 4, 8 * (y - centre.y) + sy - 4);
      if (covered > 0) canvas(y, x) = (canvas(y, x) * (16 - covered) + value(x, y) * covered) / 16;
    }
  }
}

cv::Mat clipped(const Canvas& canvas) {
  cv::Mat image(canvas.size(), CV_8UC1);
  for (int y = 0; y < canvas.rows; ++y)
    for (int x = 0; x < canvas.cols; ++x)
      image.at<uchar>(y, x) = static_cast<uchar>(std::clamp(canvas(y, x), 0, 255));
  return image;
}

// Seeds at the given offsets from a centre.
std::vector<cv::Point> ringAround(cv::Point centre, const std::vector<cv::Point>& offsets) {
  std::vector<cv::Point> seeds;
  for (const cv::Point& o : offsets) seeds.push_back(centre + o);
  return seeds;
}

}  // namespace

RealisticImage cellsImage() {
  const cv::Size size(320, 240);
  Random random(11);
  const Canvas mottling = valueNoise(size, 40, 40, 10, random);
  const Canvas fineMottling = valueNoise(size, 7, 7, 5, random);
  const Canvas granules = valueNoise(size, 4, 4, 20, random);
  Canvas canvas(size);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      canvas(y, x) = 45 + x * 35 / size.width + y * 10 / size.height + mottling(y, x) +
                     fineMottling(y, x);

  struct Cell {
    cv::Point centre;
    int a, b;
    bool tilted;
    int grey;
  };
  const Cell cells[] = {
      {{150, 120}, 55, 38, true, 165}, {{50, 50}, 22, 18, false, 150},
      {{265, 60}, 30, 20, true, 180},  {{60, 190}, 26, 26, false, 140},
      {{270, 185}, 35, 25, true, 155}, {{230, 125}, 12, 10, false, 170},
      {{20, 120}, 15, 30, false, 145}, {{150, 235}, 30, 18, false, 160},
  };
  for (const Cell& c : cells) {
    paint(canvas, c.centre, std::max(c.a, c.b) + 1, ellipse(c.a, c.b, c.tilted),
          [&](int x, int y) { return c.grey + granules(y, x); });
  }
  paint(canvas, {160, 125}, 17, ellipse(16, 12, true), [&](int x, int y) { return 90 + granules(y, x) / 2; });
  paint(canvas, {265, 62}, 9, ellipse(8, 6), [](int, int) { return 110; });

  canvas = blurred(blurred(canvas));  // slightly out of focus
  addSensorNoise(canvas, 5, random);
  return {"cells", clipped(canvas),
          ringAround({265, 60}, {{48, 0}, {39, 22}, {15, 36}, {-15, 36}, {-39, 22},
                                 {-48, 0}, {-39, -22}, {-15, -36}, {15, -36}, {39, -22}})};
}

RealisticImage coinImage() {
  const cv::Size size(512, 400);
  Random random(23);
  const Canvas grain = valueNoise(size, 90, 3, 25, random);
  const Canvas boards = valueNoise(size, 200, 40, 15, random);
  const Canvas relief = valueNoise(size, 9, 9, 18, random);
  const cv::Point centre(250, 205);
  Canvas canvas(size);
  const int corner = 256 * 256 + 200 * 200;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const int dx = x - 256, dy = y - 200;
      canvas(y, x) = 120 + grain(y, x) + boards(y, x) - (dx * dx + dy * dy) * 50 / corner;
    }

  // A soft shadow, then the coin's rim and its face with a relief lit from the left.
  paint(canvas, centre + cv::Point(8, 8), 120, ellipse(118, 118),
        [&](int x, int y) { return canvas(y, x) - 35; });
  const auto face = [&](int x, int y) { return 175 + relief(y, x) - (x - centre.x) / 8; };
  paint(canvas, centre, 116, ellipse(115, 115), [&](int x, int y) { return face(x, y) - 25; });
  paint(canvas, centre, 104, ellipse(103, 103), face);
  paint(canvas, {490, 60}, 71, ellipse(70, 70), [&](int x, int y) { return 160 + relief(y, x); });

  canvas = blurred(canvas);
  addSensorNoise(canvas, 4, random);
  return {"coin", clipped(canvas),
          ringAround(centre, {{150, 0}, {130, 75}, {75, 130}, {0, 150}, {-75, 130}, {-130, 75},
                              {-150, 0}, {-130, -75}, {-75, -130}, {0, -150}, {75, -130},
                              {130, -75}})};
}

RealisticImage outdoorImage() {
  const cv::Size size(601, 449);
  Random random(37);
  const Canvas clouds = valueNoise(size, 60, 30, 18, random);
  const Canvas wisps = valueNoise(size, 15, 15, 6, random);
  const Canvas grass = valueNoise(size, 3, 2, 22, random);
  const Canvas patches = valueNoise(size, 35, 35, 14, random);
  const Canvas stone = valueNoise(size, 5, 5, 12, random);
  // The skyline, in eighths of a pixel at every eighth of a pixel across.
  const cv::Size eighths(8 * size.width, 1);
  const Canvas hills = valueNoise(eighths, 8 * 80, 1, 8 * 60, random);
  const Canvas ridges = valueNoise(eighths, 8 * 20, 1, 8 * 12, random);
  const auto horizon = [&](int sx) { return 8 * 240 + hills(0, sx) + ridges(0, sx); };

  Canvas canvas(size);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const int sky = 215 - y * 60 / 250 + clouds(y, x) + wisps(y, x);
      const int ground = 100 - (y - 240) / 5 + grass(y, x) + patches(y, x);
      int skyShare = 0;
      for (int sy = 1; sy < 8; sy += 2)
        for (int sx = 1; sx < 8; sx += 2) skyShare += 8 * y + sy < horizon(8 * x + sx);
      canvas(y, x) = (sky * skyShare + ground * (16 - skyShare)) / 16;
    }

  // The sun is brighter than white and clips, with a glow around it.
  const cv::Point sun(480, 60);
  for (int y = 0; y < 160; ++y)
    for (int x = 380; x < size.width; ++x) {
      const int d2 = (x - sun.x) * (x - sun.x) + (y - sun.y) * (y - sun.y);
      canvas(y, x) += std::max(0, 120 - d2 / 40);
    }
  paint(canvas, sun, 26, ellipse(25, 25), [](int, int) { return 320; });

  const cv::Point boulder(300, 340);
  paint(canvas, boulder, 111, roundedBox(110, 60), [&](int x, int y) {
    return 45 - (x - boulder.x) / 8 - (y - boulder.y) / 4 + stone(y, x);
  });

  canvas = blurred(canvas);
  addSensorNoise(canvas, 3, random);
  return {"outdoor", clipped(canvas),
          ringAround(boulder, {{140, 0}, {113, 50}, {43, 81}, {-43, 81}, {-113, 50},
                               {-140, 0}, {-113, -50}, {-43, -81}, {43, -81}, {113, -50}})};
}

std::vector<RealisticImage> realisticImages() { return {cellsImage(), coinImage(), outdoorImage()}; }
