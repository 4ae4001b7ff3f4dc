/*
 * Decodes fuzz bytes into a library call, makes that call on heap buffers of exact size, and
 * judges what came back. decodeFuzzCall reads the bytes in a fixed order through one ByteReader,
 * so each decoder starts where the one before it stopped. runFuzzCall copies the decoded call into
 * Buffers and takes one of three routes: plain mainSnake, mainSnakeWithOptions through
 * runReported, or the prepared image with its comparisons. On the routes with a step callback,
 * Watch links that callback to the FuzzOutcome being filled. outcomeFault then reads the finished
 * outcome and returns the first fault as text, or an empty string.
 */
#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "drawing_reference.h"
#include "snake.h"

namespace {

const int32_t kMin = std::numeric_limits<int32_t>::min();
const int32_t kMax = std::numeric_limits<int32_t>::max();
// Neither 0 nor 255, so a slot the library failed to write shows up in outcomeFault.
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

// Indexed by the low four bits of a spacing byte from 0xf0 up, so it must keep exactly 16 entries,
// and reordering them changes what saved inputs mean.
const std::array<int32_t, 16> kSpecialSpacings = {
    0, -1, -2, -7, kMin, kMin + 1, kMax, kMax - 1, 17, 32, 63, 64, 100, 1000, 1 << 20, 1 << 30};

// Reads past the end give 0 instead of failing, so an input of any length, even an empty one,
// decodes to a complete call. The bytes are borrowed and must outlive the reader.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int8_t signedByte() { return static_cast<int8_t>(byte()); }
  // Least significant byte first whatever the host's byte order: 01 02 00 00 gives 513. The cast
  // to unsigned before the shift keeps a high top byte from shifting into an int's sign bit.
  int32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  // Reinterprets eight bytes as they stand, so the result may be a NaN, an infinity or a denormal.
  double real() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(byte()) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Uses up the input: a read after this returns 0, so it has to be the last thing decoded.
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

// The sum must be formed in 64 bits before it gets here: kMax + 5 comes back as kMax, where 32-bit
// arithmetic would already have overflowed.
int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, kMin, kMax));
}

// The product is taken in 64 bits because 65536 * 32768 is 2147483648, one above the limit and too
// large for an int32_t.
bool validSize(int32_t rows, int32_t cols) {
  return rows >= 1 && cols >= 1 &&
         static_cast<int64_t>(rows) * cols <= static_cast<int64_t>(SNAKE_MAX_PIXELS);
}

// An invalid size counts as 0 pixels, which makes the image and result buffers empty rather than
// gigabytes large.
size_t pixelCount(const FuzzCall& call) {
  return validSize(call.rows, call.cols) ? static_cast<size_t>(call.rows) * call.cols : 0;
}

// Byte 37 gives 1 + 37 % 16 = 6, and 0xfe picks entry 14, 1 << 20.
int32_t decodeSpacing(ByteReader& in) {
  const uint8_t value = in.byte();
  return value < 0xf0 ? 1 + value % 16 : kSpecialSpacings[value - 0xf0];
}

// Byte 0 gives -2, 100 gives 0 and 199 gives 1.98. From 200 on, the byte picks from the table
// below.
double decodePressure(ByteReader& in) {
  const uint8_t value = in.byte();
  if (value < 200) return (value - 100) / 50.0;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 15> special = {
      nan, -nan, inf, -inf, std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(), 1e300, -1e300, 1e30, -1e30, 1e6, -1e6,
      std::numeric_limits<double>::min(), -std::numeric_limits<double>::denorm_min(), -0.0};
  // The modulus is one more than the table's size, and the extra index stands for a raw double.
  // Bytes 215, 231 and 247 all reach index 15 and consume eight further bytes, which moves
  // everything decoded after them.
  const size_t index = (value - 200) % (special.size() + 1);
  return index < special.size() ? special[index] : in.real();
}

// Remainders 0 and 1 both take the default, so the origin (0, 0) comes up more often than the
// others. Case 7 reads x in its own statement, which fixes the first four bytes as x.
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

// Gives exactly count seeds. An opcode that needs earlier seeds which do not exist yet falls
// through to the offset branch, so opcode 0 on the first seed or 1 on the second still yields a
// point.
std::vector<int32_t> decodeSeeds(ByteReader& in, int count) {
  const Seed origin = decodeOrigin(in);
  std::vector<Seed> seeds;
  for (int i = 0; i < count; ++i) {
    const size_t n = seeds.size();
    const uint8_t op = in.byte() % 8;
    if (op == 0 && n >= 1) {
      seeds.push_back(seeds[n - 1]);
    } else if (op == 1 && n >= 2) {
      // After (10, 10) and (20, 15) this adds (30, 20). Saturating each new point keeps stored
      // seeds within 32 bits, so the next doubling cannot overflow 64 bits.
      seeds.push_back({saturate(2 * seeds[n - 1].x - seeds[n - 2].x),
                       saturate(2 * seeds[n - 1].y - seeds[n - 2].y)});
    } else if (op == 2) {
      const int32_t x = in.word();
      seeds.push_back({x, in.word()});
    } else {
      // Offsets run from -128 to 127. Around (0, 0) they give points inside the image as well as
      // negative ones, and around kMax a positive offset sticks at the limit.
      const int8_t dx = in.signedByte();
      seeds.push_back({saturate(origin.x + dx), saturate(origin.y + in.signedByte())});
    }
  }
  std::vector<int32_t> pairs;
  for (const Seed& s : seeds) {
    // The narrowing loses nothing, since each stored coordinate was saturated or read as a 32-bit
    // word.
    pairs.insert(pairs.end(), {static_cast<int32_t>(s.x), static_cast<int32_t>(s.y)});
  }
  return pairs;
}

// The low 8 bits of a value equal its source byte in all modes, so modes 1 and 2 test that the
// library ignores the higher bits: byte 0xff becomes -1 in mode 1, and 0x80 becomes 0x80808080 in
// mode 2.
std::vector<int32_t> decodeImage(ByteReader& in, size_t pixels) {
  const uint8_t mode = in.byte() % 4;
  const std::vector<uint8_t> bytes = in.rest();
  std::vector<int32_t> image(pixels, 0);
  // Without pixel bytes the image stays black; going on would take a remainder by zero below.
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

// Needs at least count pairs in seeds. The modulus adds the closing side, so two seeds (0, 0) and
// (3, 4) give 10, not 5; a count of 0 or less gives 0. Differences are taken in double because two
// 32-bit coordinates can lie further apart than an int32_t holds.
double seedPerimeter(const std::vector<int32_t>& seeds, int32_t count) {
  double perimeter = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    perimeter += std::hypot(static_cast<double>(seeds[2 * j]) - seeds[2 * i],
                            static_cast<double>(seeds[2 * j + 1]) - seeds[2 * i + 1]);
  }
  return perimeter;
}

// With the SVD solver, a perimeter of 400 at spacing 1 means about 400 points, so the spacing
// becomes ceil(400 / 160) = 3. A perimeter of 2000 at spacing 1 is beyond the limit of 1000 and
// keeps its spacing, so that the refusal is still exercised. The number of seeds given is used,
// not seedCount, which may be negative.
int32_t affordableSpacing(const std::vector<int32_t>& seeds, int32_t spacing, bool banded) {
  const int32_t given = static_cast<int32_t>(seeds.size() / 2);
  if (given < 2 || spacing < 1) return spacing;
  const double perimeter = seedPerimeter(seeds, given);
  const double points = perimeter / spacing;
  const double limit = banded ? SNAKE_MAX_BANDED_CONTOUR_POINTS : SNAKE_MAX_CONTOUR_POINTS;
  // The points figure is an estimate, so one point of slack is left above the limit: a call near
  // the border gets the larger spacing instead of a slow run.
  if (points <= contourPointBudget(banded) || points > limit + 1) return spacing;
  return static_cast<int32_t>(std::ceil(perimeter / contourPointBudget(banded)));
}

// The limits of the header that can be told from the arguments alone (the contour
// point limits need the resampled contour, so they are not judged here).
bool clearlyOutsideLimits(const FuzzCall& call) {
  // A segmentation on a prepared image may be given no result.
  if (call.nullImage || call.nullSeeds || (call.nullResult && !call.prepared)) return true;
  // True means the call has to be refused; false promises nothing, as the contour may still be too
  // short or too long.
  if (!validSize(call.rows, call.cols)) return true;
  // Has to come before the seeds are indexed: a seedCount of 2 or more guarantees the four values
  // read below.
  if (call.seedCount < 2 || call.spacing < 1 || !std::isfinite(call.pressure)) return true;
  // A finite double can still be too large for a float: 1e300 is refused here, while 1e30 passes.
  if (std::fabs(call.pressure) > std::numeric_limits<float>::max()) return true;
  const std::vector<int32_t>& s = call.seeds;
  if (s[0] == s[2] && s[1] == s[3]) return true;
  // The small tolerance, about 0.001 pixel at the limit, keeps a rounding difference between this
  // sum and the library's from being reported as a missing refusal.
  return seedPerimeter(s, call.seedCount) > SNAKE_MAX_SEED_PERIMETER * (1 + 1e-9);
}

template <typename T>
std::unique_ptr<T[]> exactCopy(const std::vector<T>& values) {
  // For an empty vector this is still a non-null pointer, to no elements, so an empty buffer stays
  // distinct from a null argument.
  std::unique_ptr<T[]> copy(new T[values.size()]);
  std::copy(values.begin(), values.end(), copy.get());
  return copy;
}

}  // namespace

// The order of the reads is the input format: moving one changes the meaning of saved inputs. Some
// steps also depend on earlier ones: the spacing adjustment needs banded and the seeds, and the
// image needs the final size.
FuzzCall decodeFuzzCall(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  FuzzCall call;
  const uint8_t rows = in.byte(), cols = in.byte();
  call.rows = 1 + rows % 64;
  call.cols = 1 + cols % 64;
  // Gives 0 to 15. Bytes 0x47 and 0x83 make 8 rows and 4 columns, and their high bits 1 and 2 make
  // 1 * 4 + 2 = 6.
  call.cancelAt = (rows >> 6) << 2 | cols >> 6;
  const uint8_t special = in.byte();
  const uint8_t mode = in.byte();
  call.withOptions = mode & 8;
  // The solver and the callback travel inside SnakeOptions, so both are dropped when no options
  // are passed.
  call.banded = call.withOptions && (mode & 16);
  call.callback = call.withOptions && (mode & 32);
  // The two bits are cast straight to the enum, which ties the order of FuzzReport's values to the
  // input format.
  call.report = static_cast<FuzzReport>(mode >> 6);
  call.prepared = (special & 0xf0) == 0xe0;
  if ((special & 0xf0) == 0xf0 || call.prepared) {
    // Uses the low three bits of mode, which do not overlap the option bits. A special byte of
    // 0xe5 takes the prepared route with an invalid size and null seeds.
    if (special & 1) std::tie(call.rows, call.cols) = kInvalidSizes[mode % 8];
    call.nullImage = special & 2;
    call.nullSeeds = special & 4;
    call.nullResult = special & 8;
  }
  call.spacing = decodeSpacing(in);
  call.pressure = decodePressure(in);
  const uint8_t count = in.byte();
  const int given = count < 0xf0 ? count % 17 : count % 16;
  // Byte 0xf3 supplies 3 seeds but passes -1, and 0xf2 supplies 2 but passes kMin, so the count
  // disagrees with a real, readable list.
  call.seedCount = count < 0xf0 ? given : (count & 1 ? -1 : kMin);
  call.seeds = decodeSeeds(in, given);
  call.spacing = affordableSpacing(call.seeds, call.spacing, call.banded);
  call.image = decodeImage(in, pixelCount(call));
  return call;
}

namespace {

// Handed to the callback as userData. It points at the caller's objects and is valid just while
// runReported is making its call.
struct Watch {
  const FuzzCall* call;
  FuzzOutcome* outcome;
};

// Checks every contour the evolution hands out, and cancels where the input says.
int watchStep(void* userData, int32_t step, const float* points, int32_t pointCount) {
  auto* watch = static_cast<Watch*>(userData);
  FuzzOutcome& outcome = *watch->outcome;
  // The counter advances on each callback, so the first step must be 1 and no number may be
  // skipped or repeated: a step 5 on the fourth callback is a fault.
  if (step != ++outcome.callbackSteps) outcome.callbackFault = "step " + std::to_string(step);
  for (int32_t i = 0; i < pointCount; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    // Written as a negated conjunction so that a NaN coordinate, for which each comparison is
    // false, counts as outside.
    if (!(x >= 0 && y >= 0 && x <= watch->call->cols - 1 && y <= watch->call->rows - 1)) {
      outcome.callbackFault = "point outside the image at step " + std::to_string(step);
    }
  }
  // Steps count from 1, so a cancelAt of 0 matches none of them.
  return step == watch->call->cancelAt;
}

// Without options there is no structSize to shrink, and the OldOptions choice then behaves as an
// ordinary report with room.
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
  // The two must agree both ways: a refusal names its limit, and a call that ran names none.
  if ((r.stop == SNAKE_STOP_REFUSED) != (r.refusal != SNAKE_REFUSAL_NONE)) return "refusal code";
  if (r.pointCount < 0 || r.pointCount > SNAKE_MAX_REPORT_POINTS) return "point count";
  if (r.steps < 0 || r.steps > 200 || (call.callback && r.steps != outcome.callbackSteps)) {
    return "steps " + std::to_string(r.steps);
  }
  // With cancelAt 6, a run that ends by itself at step 4 must not say cancelled, while one that
  // reaches step 6 must say so and stop at exactly 6.
  const bool cancelAsked = call.callback && call.cancelAt > 0 && r.steps >= call.cancelAt;
  if ((r.stop == SNAKE_STOP_CANCELLED) != cancelAsked || (cancelAsked && r.steps != call.cancelAt)) {
    return "cancelled at step " + std::to_string(r.steps) + ", asked at " + std::to_string(call.cancelAt);
  }
  // Adding to i, rather than subtracting from size(), keeps the test right for an empty list,
  // where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < outcome.points.size(); i += 2) {
    const float x = outcome.points[i], y = outcome.points[i + 1];
    if (!(x >= 0 && y >= 0 && x <= call.cols - 1 && y <= call.rows - 1)) return "reported point";
  }
  return {};
}

// The buffers of one input, each allocated with exactly its size.
struct Buffers {
  std::vector<int32_t> dirty;  // what the result holds before the call
  std::unique_ptr<int32_t[]> image, seeds, result;
  // Members are initialised in the order of their declaration, so dirty has to stay above result,
  // which is copied from it. The result takes three values per pixel.
  explicit Buffers(const FuzzCall& call)
      : dirty(pixelCount(call) * 3, kDirty), image(exactCopy(call.image)),
        seeds(exactCopy(call.seeds)), result(exactCopy(dirty)) {}
  const int32_t* imageArgument(const FuzzCall& call) const {
    return call.nullImage ? nullptr : image.get();
  }
  const int32_t* seedArgument(const FuzzCall& call) const {
    return call.nullSeeds ? nullptr : seeds.get();
  }
};

// One call through `invoke(options, report)` with the input's options (NULL for an
// input without them) and report, into `outcome`.
template <typename Invoke>
void runReported(const FuzzCall& call, FuzzOutcome& outcome, Invoke invoke) {
  // The fast settings leave out the pause and the output lines. They choose the banded solver, so
  // the SVD one has to be set explicitly.
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = call.banded ? SNAKE_SOLVER_BANDED : SNAKE_SOLVER_SVD;
  // Half the struct is less than SNAKE_OPTIONS_SIZE_0_1, with 64-bit pointers 20 bytes against 32,
  // so the library has to refuse these options.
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
  // The library reads structSize and pointCapacity to learn what it may write, so both are set
  // before the call.
  outcome.report.structSize = sizeof(SnakeReport);
  outcome.report.pointCapacity = static_cast<int32_t>(room);
  outcome.report.points = points.get();
  outcome.reported = call.report != FuzzReport::None;
  invoke(call.withOptions ? &options : nullptr, outcome.reported ? &outcome.report : nullptr);
  // A negative count is raised to 0 first, because converted to size_t it would become huge. A
  // count above room means that no points were written, so none are copied.
  const auto count = static_cast<size_t>(std::max(outcome.report.pointCount, 0));
  if (outcome.reported && count <= room) {
    outcome.points.assign(outcome.report.points, outcome.report.points + 2 * count);
  }
  // The point buffer is freed on return while the outcome lives on, so the pointer is cleared
  // rather than left dangling.
  outcome.report.points = nullptr;
}

std::string reportDifference(const SnakeReport& got, const SnakeReport& expected) {
  if (got.stop != expected.stop) return "stop " + std::to_string(got.stop);
  if (got.refusal != expected.refusal) return "refusal " + std::to_string(got.refusal);
  if (got.steps != expected.steps) return "steps " + std::to_string(got.steps);
  if (got.startPointCount != expected.startPointCount) return "start point count";
  if (got.pointCount != expected.pointCount) return "point count";
  // Compares bits, not values: the two routes must agree to the last bit, and two identical NaNs
  // count as equal.
  if (std::memcmp(&got.edgeStrength, &expected.edgeStrength, sizeof(double)) != 0) {
    return "edge strength";
  }
  return {};
}

// The prepared image's segmentation against the same call of mainSnakeWithOptions,
// which is given a result buffer where the segmentation had none.
std::string wholeCallDifference(const FuzzCall& call, const Buffers& buffers,
                                const FuzzOutcome& segmented) {
  // A fresh dirty buffer, so that the second call cannot pass by leaving the segmentation's pixels
  // in place.
  const auto result = exactCopy(buffers.dirty);
  FuzzOutcome whole;
  runReported(call, whole, [&](const SnakeOptions* options, SnakeReport* report) {
    mainSnakeWithOptions(buffers.imageArgument(call), call.rows, call.cols,
                         buffers.seedArgument(call), call.seedCount, result.get(), call.spacing,
                         call.pressure, options, report);
  });
  // Both runs cancel at the same step, so equal counts are expected even when the callback stops
  // them.
  if (whole.callbackSteps != segmented.callbackSteps) return "callback steps";
  if (segmented.reported) {
    const std::string difference = reportDifference(segmented.report, whole.report);
    if (!difference.empty()) return "report: " + difference;
    if (segmented.points != whole.points) return "reported points";
  }
  if (!call.nullResult &&
      !std::equal(segmented.result.begin(), segmented.result.end(), result.get())) {
    return "result buffer";
  }
  return {};
}

// An 8-bit mask of the call's size, row by row.
using Mask = std::vector<uint8_t>;

// The library's drawing of the reported contour gives the result buffer's pixels, and
// its fill is the reference fill of that mask.
std::string reportedContourDrawingFault(const FuzzCall& call, const FuzzOutcome& segmented) {
  const auto count = static_cast<int32_t>(segmented.points.size() / 2);
  // Without a result there is nothing to compare with, and the count is 0 when the call was
  // refused, had no report or had no room for its points.
  if (call.nullResult || count == 0) return {};
  const auto points = exactCopy(segmented.points);
  Mask mask(pixelCount(call), 0);
  if (snakeDrawPolygon(points.get(), count, call.rows, call.cols, mask.data(), 255) !=
      SNAKE_REFUSAL_NONE) {
    return "the reported contour was not drawn";
  }
  // The mask is stored row by row and the result column by column. With 8 rows and 10 columns,
  // pixel (3, 2) is mask[2 * 10 + 3] = mask[23] and result[(3 * 8 + 2) * 3 + 2] = result[80].
  for (int32_t x = 0; x < call.cols; ++x)
    for (int32_t y = 0; y < call.rows; ++y)
      if ((mask[static_cast<size_t>(y) * call.cols + x] != 0) !=
          (segmented.result[(static_cast<size_t>(x) * call.rows + y) * 3 + 2] == 255)) {
        return "the reported contour drawn differs from the result at (" + std::to_string(x) +
               ", " + std::to_string(y) + ")";
      }
  // Copied before the fill, which works in place: both fills must start from the same outline.
  Mask expected = mask;
  referenceFillRegion(expected.data(), call.rows, call.cols, 255);
  if (snakeFillRegion(call.rows, call.cols, mask.data(), 255) != SNAKE_REFUSAL_NONE ||
      mask != expected) {
    return "the reported contour's region";
  }
  return {};
}

// The seeds as a polygon of floats, wherever they lie, drawn as the plain walk draws
// them; the walk takes every step, so it is compared only where the seeds lie near.
std::string seedDrawingFault(const FuzzCall& call) {
  if (pixelCount(call) == 0) return {};
  // Conversion to float rounds large coordinates: kMax becomes 2^31, which the header says leaves
  // out the sides that touch it.
  const std::vector<float> floats(call.seeds.begin(), call.seeds.end());
  const auto points = exactCopy(floats);
  const auto count = static_cast<int32_t>(floats.size() / 2);
  Mask mask(pixelCount(call), 0);
  if (snakeDrawPolygon(points.get(), count, call.rows, call.cols, mask.data(), 1) !=
      SNAKE_REFUSAL_NONE) {
    return "the seeds were not drawn";
  }
  const bool near = std::all_of(floats.begin(), floats.end(),
                                [](float v) { return std::fabs(v) <= 65536.0f; });
  // Distant seeds have still been drawn above, so their return code and memory accesses are tested
  // even though their pixels are not compared.
  if (!near) return {};
  Mask expected(pixelCount(call), 0);
  referenceDrawPolygon(floats.data(), count, call.rows, call.cols, expected.data(), 1);
  return mask == expected ? "" : "the seeds drawn differ from the plain walk";
}

void runOnPreparedImage(const FuzzCall& call, const Buffers& buffers, FuzzOutcome& outcome) {
  SnakeReport created{};
  created.structSize = sizeof created;
  SnakeImage* handle = snakeImageCreate(buffers.imageArgument(call), call.rows, call.cols, &created);
  outcome.imagePrepared = handle != nullptr;
  // Follows the order in which the header lists the limits: a null image is named before a bad
  // size when both apply.
  const int expectedRefusal = call.nullImage                      ? SNAKE_REFUSAL_NULL_POINTER
                              : validSize(call.rows, call.cols) ? SNAKE_REFUSAL_NONE
                                                                : SNAKE_REFUSAL_IMAGE_SIZE;
  if (created.refusal != expectedRefusal ||
      created.stop != (handle != nullptr ? SNAKE_STOP_SETTLED : SNAKE_STOP_REFUSED)) {
    outcome.preparedFault = "snakeImageCreate reported stop " + std::to_string(created.stop) +
                            ", refusal " + std::to_string(created.refusal);
  }
  int32_t* resultArgument = call.nullResult ? nullptr : buffers.result.get();
  // Runs with a null handle too, since the segmentation must then refuse the call and report it.
  runReported(call, outcome, [&](const SnakeOptions* options, SnakeReport* report) {
    snakeImageSegment(handle, buffers.seedArgument(call), call.seedCount, resultArgument,
                      call.spacing, call.pressure, options, report);
  });
  if (!call.nullResult) {
    outcome.result.assign(buffers.result.get(), buffers.result.get() + buffers.dirty.size());
  }
  // Skipped without a handle, because the routes rightly differ there: given a null image and a
  // valid size, mainSnakeWithOptions zeroes the result, while the segmentation has no size to go
  // by and leaves it alone. The empty() tests keep the first fault found.
  if (handle != nullptr && outcome.preparedFault.empty()) {
    outcome.preparedFault = wholeCallDifference(call, buffers, outcome);
  }
  if (handle != nullptr && outcome.preparedFault.empty()) {
    outcome.preparedFault = reportedContourDrawingFault(call, outcome);
  }
  // Needs the seeds and the size but no image, so it also runs when the preparation was refused.
  if (!call.nullSeeds && outcome.preparedFault.empty()) outcome.preparedFault = seedDrawingFault(call);
  snakeImageFree(handle);
}

}  // namespace

FuzzOutcome runFuzzCall(const FuzzCall& call) {
  const Buffers buffers(call);
  FuzzOutcome outcome;
  if (call.prepared) {
    runOnPreparedImage(call, buffers, outcome);
    return outcome;
  }
  int32_t* resultArgument = call.nullResult ? nullptr : buffers.result.get();
  // On this route no report or callback exists, so the result buffer is the sole evidence for
  // outcomeFault.
  if (!call.withOptions) {
    mainSnake(buffers.imageArgument(call), call.rows, call.cols, buffers.seedArgument(call),
              call.seedCount, resultArgument, call.spacing, call.pressure);
  } else {
    runReported(call, outcome, [&](const SnakeOptions* options, SnakeReport* report) {
      mainSnakeWithOptions(buffers.imageArgument(call), call.rows, call.cols,
                           buffers.seedArgument(call), call.seedCount, resultArgument,
                           call.spacing, call.pressure, options, report);
    });
  }
  if (!call.nullResult) {
    // Copied out because the buffers are released when this function returns.
    outcome.result.assign(buffers.result.get(), buffers.result.get() + buffers.dirty.size());
  }
  return outcome;
}

// Callback and report faults come first, as they say more than the wrong pixel they may lead to.
// The result is judged last.
std::string outcomeFault(const FuzzCall& call, const FuzzOutcome& outcome) {
  if (!outcome.callbackFault.empty()) return "step callback: " + outcome.callbackFault;
  if (outcome.reported) {
    const std::string fault = reportFault(call, outcome);
    if (!fault.empty()) return "report: " + fault;
  }
  if (!outcome.preparedFault.empty()) return "prepared image: " + outcome.preparedFault;
  const std::vector<int32_t>& result = outcome.result;
  if (call.prepared && !outcome.imagePrepared) {
    // Without an image the size of the result is unknown, and it is left alone.
    const bool untouched =
        std::all_of(result.begin(), result.end(), [](int32_t v) { return v == kDirty; });
    return untouched ? "" : "result written without a prepared image";
  }
  const bool mustBeEmpty = clearlyOutsideLimits(call) || oldOptions(call);
  // A 255 passes at index 5 (5 % 3 is 2) but not at index 4, and not at all when the call had to
  // be refused. An untouched slot shows as 1515870810, the decimal form of kDirty.
  for (size_t i = 0; i < result.size(); ++i) {
    const int32_t value = result[i];
    const bool contourSlot = i % 3 == 2;
    if (value == 0 || (contourSlot && value == 255 && !mustBeEmpty)) continue;
    return "result[" + std::to_string(i) + "] = " + std::to_string(value) +
           (mustBeEmpty ? " for a call outside the limits" : "");
  }
  return {};
}
