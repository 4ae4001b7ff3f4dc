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
// contours run the same code, only slower. The banded solver's cost is linear.
double contourPointBudget(bool banded) { return banded ? 1000 : 160; }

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

int32_t affordableSpacing(const std::vector<int32_t>& seeds, int32_t spacing, bool banded) {
  const int32_t given = static_cast<int32_t>(seeds.size() / 2);
  if (given < 2 || spacing < 1) return spacing;
  const double perimeter = seedPerimeter(seeds, given);
  const double points = perimeter / spacing;
  const double limit = banded ? SNAKE_MAX_BANDED_CONTOUR_POINTS : SNAKE_MAX_CONTOUR_POINTS;
  if (points <= contourPointBudget(banded) || points > limit + 1) return spacing;
  return static_cast<int32_t>(std::ceil(perimeter / contourPointBudget(banded)));
}

// The limits of the header that can be told from the arguments alone (the contour
// point limits need the resampled contour, so they are not judged here).
bool clearlyOutsideLimits(const FuzzCall& call) {
  if (call.nullImage || call.nullSeeds || call.nullResult) return true;
  if (!validSize(call.rows, call.cols)) return true;
  if (call.seedCount < 2 || call.spacing < 1 || !std::isfinite(call.pressure)) return true;
  if (std::fabs(call.pressure) > std::numeric_limits<float>::max()) return true;
  const std::vector<int32_t>& s = call.seeds;
  if (s[0] == s[2] && s[1] == s[3]) return true;
  return seedPerimeter(s, call.seedCount) > SNAKE_MAX_SEED_PERIMETER * (1 + 1e-9);
}

template <typename T>
std::unique_ptr<T[]> exactCopy(const std::vector<T>& values) {
  std::unique_ptr<T[]> copy(new T[values.size()]);
  std::copy(values.begin(), values.end(), copy.get());
  return copy;
}

}  // namespace

FuzzCall decodeFuzzCall(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  FuzzCall call;
  const uint8_t rows = in.byte(), cols = in.byte();
  call.rows = 1 + rows % 64;
  call.cols = 1 + cols % 64;
  call.cancelAt = (rows >> 6) << 2 | cols >> 6;
  const uint8_t special = in.byte();
  const uint8_t mode = in.byte();
  call.withOptions = mode & 8;
  call.banded = call.withOptions && (mode & 16);
  call.callback = call.withOptions && (mode & 32);
  call.report = static_cast<FuzzReport>(mode >> 6);
  if ((special & 0xf0) == 0xf0) {
    if (special & 1) std::tie(call.rows, call.cols) = kInvalidSizes[mode % 8];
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
  call.spacing = affordableSpacing(call.seeds, call.spacing, call.banded);
  call.image = decodeImage(in, pixelCount(call));
  return call;
}

namespace {

struct Watch {
  const FuzzCall* call;
  FuzzOutcome* outcome;
};

// Checks every contour the evolution hands out, and cancels where the input says.
int watchStep(void* userData, int32_t step, const float* points, int32_t pointCount) {
  auto* watch = static_cast<Watch*>(userData);
  FuzzOutcome& outcome = *watch->outcome;
  if (step != ++outcome.callbackSteps) outcome.callbackFault = "step " + std::to_string(step);
  for (int32_t i = 0; i < pointCount; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    if (!(x >= 0 && y >= 0 && x <= watch->call->cols - 1 && y <= watch->call->rows - 1)) {
      outcome.callbackFault = "point outside the image at step " + std::to_string(step);
    }
  }
  return step == watch->call->cancelAt;
}

bool oldOptions(const FuzzCall& call) {
  return call.withOptions && call.report == FuzzReport::OldOptions;
}

std::string reportFault(const FuzzCall& call, const FuzzOutcome& outcome) {
  const SnakeReport& r = outcome.report;
  if (oldOptions(call)) {
    return r.stop == SNAKE_STOP_REFUSED && r.refusal == SNAKE_REFUSAL_OPTIONS
               ? ""
               : "old options not refused";
  }
  if (r.stop < SNAKE_STOP_SETTLED || r.stop > SNAKE_STOP_FAILED) return "stop " + std::to_string(r.stop);
  if (clearlyOutsideLimits(call) && r.stop != SNAKE_STOP_REFUSED) return "not refused";
  if ((r.stop == SNAKE_STOP_REFUSED) != (r.refusal != SNAKE_REFUSAL_NONE)) return "refusal code";
  if (r.pointCount < 0 || r.pointCount > SNAKE_MAX_REPORT_POINTS) return "point count";
  if (r.steps < 0 || r.steps > 200 || (call.callback && r.steps != outcome.callbackSteps)) {
    return "steps " + std::to_string(r.steps);
  }
  const bool cancelAsked = call.callback && call.cancelAt > 0 && r.steps >= call.cancelAt;
  if ((r.stop == SNAKE_STOP_CANCELLED) != cancelAsked || (cancelAsked && r.steps != call.cancelAt)) {
    return "cancelled at step " + std::to_string(r.steps) + ", asked at " + std::to_string(call.cancelAt);
  }
  for (size_t i = 0; i + 1 < outcome.points.size(); i += 2) {
    const float x = outcome.points[i], y = outcome.points[i + 1];
    if (!(x >= 0 && y >= 0 && x <= call.cols - 1 && y <= call.rows - 1)) return "reported point";
  }
  return {};
}

}  // namespace

FuzzOutcome runFuzzCall(const FuzzCall& call) {
  const auto image = exactCopy(call.image);
  const auto seeds = exactCopy(call.seeds);
  const std::vector<int32_t> dirty(pixelCount(call) * 3, kDirty);
  const auto result = exactCopy(dirty);
  const int32_t* imageArgument = call.nullImage ? nullptr : image.get();
  const int32_t* seedArgument = call.nullSeeds ? nullptr : seeds.get();
  int32_t* resultArgument = call.nullResult ? nullptr : result.get();
  FuzzOutcome outcome;
  if (!call.withOptions) {
    mainSnake(imageArgument, call.rows, call.cols, seedArgument, call.seedCount, resultArgument,
              call.spacing, call.pressure);
  } else {
    SnakeOptions options = SNAKE_OPTIONS_FAST;
    options.solver = call.banded ? SNAKE_SOLVER_BANDED : SNAKE_SOLVER_SVD;
    if (call.report == FuzzReport::OldOptions) options.structSize = sizeof(SnakeOptions) / 2;
    Watch watch{&call, &outcome};
    if (call.callback) {
      options.onStep = watchStep;
      options.userData = &watch;
    }
    // Room for more points than a contour in these small images reaches; with no
    // room, a buffer of none, so that any point written lands beyond it.
    const size_t room = call.report == FuzzReport::NoRoom ? 0 : 100000;
    const auto points = exactCopy(std::vector<float>(2 * room));
    outcome.report.structSize = sizeof(SnakeReport);
    outcome.report.pointCapacity = static_cast<int32_t>(room);
    outcome.report.points = points.get();
    outcome.reported = call.report != FuzzReport::None;
    mainSnakeWithOptions(imageArgument, call.rows, call.cols, seedArgument, call.seedCount,
                         resultArgument, call.spacing, call.pressure, &options,
                         outcome.reported ? &outcome.report : nullptr);
    const auto count = static_cast<size_t>(std::max(outcome.report.pointCount, 0));
    if (outcome.reported && count <= room) {
      outcome.points.assign(outcome.report.points, outcome.report.points + 2 * count);
    }
  }
  if (!call.nullResult) outcome.result.assign(result.get(), result.get() + dirty.size());
  return outcome;
}

std::string outcomeFault(const FuzzCall& call, const FuzzOutcome& outcome) {
  if (!outcome.callbackFault.empty()) return "step callback: " + outcome.callbackFault;
  if (outcome.reported) {
    const std::string fault = reportFault(call, outcome);
    if (!fault.empty()) return "report: " + fault;
  }
  const bool mustBeEmpty = clearlyOutsideLimits(call) || oldOptions(call);
  const std::vector<int32_t>& result = outcome.result;
  for (size_t i = 0; i < result.size(); ++i) {
    const int32_t value = result[i];
    const bool contourSlot = i % 3 == 2;
    if (value == 0 || (contourSlot && value == 255 && !mustBeEmpty)) continue;
    return "result[" + std::to_string(i) + "] = " + std::to_string(value) +
           (mustBeEmpty ? " for a call outside the limits" : "");
  }
  return {};
}
