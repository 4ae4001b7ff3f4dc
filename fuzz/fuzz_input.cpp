#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "snake.h"

namespace {

const int32_t kMin = std::numeric_limits<int32_t>::min();
const int32_t kMax = std::numeric_limits<int32_t>::max();
const int32_t kDirty = 0x5a5a5a5a;  // what the result holds before the call

// Sizes whose product mainSnake must reject without touching the buffers; a call
// that took one of them for valid would read gigabytes beyond the empty buffers.
// 46341^2 and 65536 * 32768 are the first products past the pixel limit.
const std::array<std::pair<int32_t, int32_t>, 8> kInvalidSizes = {{
    {0, 8}, {8, 0}, {-1, 8}, {8, kMin}, {kMin, kMin}, {kMax, kMax}, {46341, 46341},
    {65536, 32768}}};

// A start contour of N points costs N x N matrix inversions in every snake step, so
// calls that would start with more points than this (but within the header's limit,
// whose rejection is cheap) get a spacing that brings them down to it: the larger
// contours run the same code, only slower.
const double kContourPointBudget = 160;

const std::array<int32_t, 16> kSpecialSpacings = {
    0, -1, -2, -7, kMin, kMin + 1, kMax, kMax - 1, 17, 32, 63, 64, 100, 1000, 1 << 20, 1 << 30};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int8_t signedByte() { return static_cast<int8_t>(byte()); }
  int32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  double real() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> bytes(data_ + pos_, data_ + size_);
    pos_ = size_;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Wide enough to extrapolate a line through two seeds before saturating.
struct Seed {
  int64_t x, y;
};

int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, kMin, kMax));
}

bool validSize(int32_t rows, int32_t cols) {
  return rows >= 1 && cols >= 1 &&
         static_cast<int64_t>(rows) * cols <= static_cast<int64_t>(SNAKE_MAX_PIXELS);
}

size_t pixelCount(const FuzzCall& call) {
  return validSize(call.rows, call.cols) ? static_cast<size_t>(call.rows) * call.cols : 0;
}

int32_t decodeSpacing(ByteReader& in) {
  const uint8_t value = in.byte();
  return value < 0xf0 ? 1 + value % 16 : kSpecialSpacings[value - 0xf0];
}

double decodePressure(ByteReader& in) {
  const uint8_t value = in.byte();
  if (value < 200) return (value - 100) / 50.0;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 15> special = {
      nan, -nan, inf, -inf, std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(), 1e300, -1e300, 1e30, -1e30, 1e6, -1e6,
      std::numeric_limits<double>::min(), -std::numeric_limits<double>::denorm_min(), -0.0};
  const size_t index = (value - 200) % (special.size() + 1);
  return index < special.size() ? special[index] : in.real();
}

Seed decodeOrigin(ByteReader& in) {
  switch (in.byte() % 8) {
    case 2: return {1 << 24, 1 << 24};  // where floats stop holding every integer
    case 3: return {kMax, kMax};
    case 4: return {kMin, kMin};
    case 5: return {kMax, kMin};
    case 6: return {0, kMax};
    case 7: {
      const int32_t x = in.word();
      return {x, in.word()};
    }
    default: return {0, 0};
  }
}

std::vector<int32_t> decodeSeeds(ByteReader& in, int count) {
  const Seed origin = decodeOrigin(in);
  std::vector<Seed> seeds;
  for (int i = 0; i < count; ++i) {
    const size_t n = seeds.size();
    const uint8_t op = in.byte() % 8;
    if (op == 0 && n >= 1) {
      seeds.push_back(seeds[n - 1]);
    } else if (op == 1 && n >= 2) {
      seeds.push_back({saturate(2 * seeds[n - 1].x - seeds[n - 2].x),
                       saturate(2 * seeds[n - 1].y - seeds[n - 2].y)});
    } else if (op == 2) {
      const int32_t x = in.word();
      seeds.push_back({x, in.word()});
    } else {
      const int8_t dx = in.signedByte();
      seeds.push_back({saturate(origin.x + dx), saturate(origin.y + in.signedByte())});
    }
  }
  std::vector<int32_t> pairs;
  for (const Seed& s : seeds) {
    pairs.insert(pairs.end(), {static_cast<int32_t>(s.x), static_cast<int32_t>(s.y)});
  }
  return pairs;
}

std::vector<int32_t> decodeImage(ByteReader& in, size_t pixels) {
  const uint8_t mode = in.byte() % 4;
  const std::vector<uint8_t> bytes = in.rest();
  std::vector<int32_t> image(pixels, 0);
  if (bytes.empty()) return image;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t b = mode == 3 ? bytes[0] : bytes[i % bytes.size()];
    switch (mode) {
      case 1: image[i] = static_cast<int8_t>(b); break;
      case 2: image[i] = static_cast<int32_t>(b * 0x01010101u); break;
      default: image[i] = b; break;
    }
  }
  return image;
}

double seedPerimeter(const std::vector<int32_t>& seeds, int32_t count) {
  double perimeter = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    perimeter += std::hypot(static_cast<double>(seeds[2 * j]) - seeds[2 * i],
                            static_cast<double>(seeds[2 * j + 1]) - seeds[2 * i + 1]);
  }
  return perimeter;
}

int32_t affordableSpacing(const std::vector<int32_t>& seeds, int32_t spacing) {
  const int32_t given = static_cast<int32_t>(seeds.size() / 2);
  if (given < 2 || spacing < 1) return spacing;
  const double perimeter = seedPerimeter(seeds, given);
  const double points = perimeter / spacing;
  if (points <= kContourPointBudget || points > SNAKE_MAX_CONTOUR_POINTS + 1) return spacing;
  return static_cast<int32_t>(std::ceil(perimeter / kContourPointBudget));
}

// The limits of the header that can be told from the arguments alone (the contour
// point limits need the resampled contour, so they are not judged here).
bool clearlyOutsideLimits(const FuzzCall& call) {
  if (call.nullImage || call.nullSeeds || call.nullResult) return true;
  if (!validSize(call.rows, call.cols)) return true;
  if (call.seedCount < 2 || call.spacing < 1 || !std::isfinite(call.pressure)) return true;
  const std::vector<int32_t>& s = call.seeds;
  if (s[0] == s[2] && s[1] == s[3]) return true;
  return seedPerimeter(s, call.seedCount) > SNAKE_MAX_SEED_PERIMETER * (1 + 1e-9);
}

std::unique_ptr<int32_t[]> exactCopy(const std::vector<int32_t>& values) {
  std::unique_ptr<int32_t[]> copy(new int32_t[values.size()]);
  std::copy(values.begin(), values.end(), copy.get());
  return copy;
}

}  // namespace

FuzzCall decodeFuzzCall(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  FuzzCall call;
  call.rows = 1 + in.byte() % 64;
  call.cols = 1 + in.byte() % 64;
  const uint8_t special = in.byte();
  const uint8_t invalidSize = in.byte();
  if ((special & 0xf0) == 0xf0) {
    if (special & 1) std::tie(call.rows, call.cols) = kInvalidSizes[invalidSize % 8];
    call.nullImage = special & 2;
    call.nullSeeds = special & 4;
    call.nullResult = special & 8;
  }
  call.spacing = decodeSpacing(in);
  call.pressure = decodePressure(in);
  const uint8_t count = in.byte();
  const int given = count < 0xf0 ? count % 17 : count % 16;
  call.seedCount = count < 0xf0 ? given : (count & 1 ? -1 : kMin);
  call.seeds = decodeSeeds(in, given);
  call.spacing = affordableSpacing(call.seeds, call.spacing);
  call.image = decodeImage(in, pixelCount(call));
  return call;
}

std::vector<int32_t> runFuzzCall(const FuzzCall& call) {
  const auto image = exactCopy(call.image);
  const auto seeds = exactCopy(call.seeds);
  const std::vector<int32_t> dirty(pixelCount(call) * 3, kDirty);
  const auto result = exactCopy(dirty);
  mainSnake(call.nullImage ? nullptr : image.get(), call.rows, call.cols,
            call.nullSeeds ? nullptr : seeds.get(), call.seedCount,
            call.nullResult ? nullptr : result.get(), call.spacing, call.pressure);
  if (call.nullResult) return {};
  return std::vector<int32_t>(result.get(), result.get() + dirty.size());
}

std::string resultFault(const FuzzCall& call, const std::vector<int32_t>& result) {
  const bool mustBeEmpty = clearlyOutsideLimits(call);
  for (size_t i = 0; i < result.size(); ++i) {
    const int32_t value = result[i];
    const bool contourSlot = i % 3 == 2;
    if (value == 0 || (contourSlot && value == 255 && !mustBeEmpty)) continue;
    return "result[" + std::to_string(i) + "] = " + std::to_string(value) +
           (mustBeEmpty ? " for a call outside the limits" : "");
  }
  return {};
}
