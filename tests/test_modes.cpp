// The modes of mainSnakeWithOptions through libsnake.so: the mode field read as far as
// the options' size goes, the fast path's bits where it is zero, and the region mode
// the same on a prepared image and from call to call. (Their effect on images is
// test_region_force's.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "library_host.h"

namespace {

// Every field of two reports but where their points went.
void expectSameReport(const SnakeReport& a, const SnakeReport& b) {
  EXPECT_EQ(a.structSize, b.structSize);
  EXPECT_EQ(a.stop, b.stop);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.startPointCount, b.startPointCount);
  EXPECT_EQ(a.pointCount, b.pointCount);
  EXPECT_EQ(a.pointCapacity, b.pointCapacity);
  EXPECT_EQ(a.refusal, b.refusal);
  EXPECT_EQ(a.edgeStrength, b.edgeStrength);
  EXPECT_EQ(a.warnings, b.warnings);
  EXPECT_EQ(a.separation, b.separation);
}

// The mode field of 0.2: a host of the first options, or of 0.2 with the field zero,
// gets the fast path's bits; a 0.2 report's fields are written as far as its size goes.
TEST(StructSize, TheModeFieldKeepsTheFastPathsBitsWhereItIsZeroOrBeyondTheSize) {
  static_assert(SNAKE_OPTIONS_SIZE_0_2 == offsetof(SnakeOptions, mode) + sizeof(int32_t),
                "the 0.2 options' fields");
  const Call call = diskScene();
  SnakeOptions first = fastOptions();
  first.structSize = SNAKE_OPTIONS_SIZE_0_1;
  const CallOutcome expected = runWithOptions(call, &first);

  SnakeOptions zeroFilled{};
  zeroFilled.structSize = sizeof zeroFilled;
  zeroFilled.solver = SNAKE_SOLVER_BANDED;
  zeroFilled.quiet = 1;
  const CallOutcome zero = runWithOptions(call, &zeroFilled);
  EXPECT_EQ(zero.result, expected.result);
  EXPECT_EQ(zero.points, expected.points);
  expectSameReport(zero.report, expected.report);

  // A region mode that lies beyond a first-version host's structSize is not read.
  SnakeOptions regionBeyond = first;
  regionBeyond.mode = SNAKE_MODE_REGION;
  EXPECT_EQ(runWithOptions(call, &regionBeyond).result, expected.result);

  SnakeOptions region = fastOptions();
  region.mode = SNAKE_MODE_REGION;
  EXPECT_NE(runWithOptions(call, &region).result, expected.result) << "the mode is read";

  SnakeOptions unknownMode = fastOptions();
  unknownMode.mode = 7;
  const CallOutcome refused = runWithOptions(call, &unknownMode);
  EXPECT_EQ(refused.report.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(refused.report.refusal, SNAKE_REFUSAL_OPTIONS);

  // A report that ends at the warnings (the 0.2 fields before the separation).
  Newer<SnakeReport> early{};
  early.known.structSize = offsetof(SnakeReport, warnings) + sizeof(int32_t);
  early.known.separation = -1.0;
  const MainSnakeWithOptions entry = loadMainSnakeWithOptions();
  std::vector<int32_t> result(call.resultSize(), kDirty);
  entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(), result.data(),
        call.spacing, call.pressure, &first, &early.known);
  EXPECT_EQ(early.known.edgeStrength, expected.report.edgeStrength);
  EXPECT_EQ(early.known.warnings, expected.report.warnings);
  EXPECT_EQ(early.known.separation, -1.0) << "written beyond the report's size";
  EXPECT_GT(expected.report.separation, 0.5) << "the disk's outline parts it from the dark";
}

// The region mode on a prepared image gives the whole call's buffer and report, and
// the same bits again.
TEST(RegionMode, IsTheSameOnAPreparedImageAndFromCallToCall) {
  const Call call = diskScene();
  SnakeOptions region = fastOptions();
  region.mode = SNAKE_MODE_REGION;
  const CallOutcome whole = runWithOptions(call, &region);
  ASSERT_EQ(whole.report.stop, SNAKE_STOP_SETTLED);
  EXPECT_EQ(runWithOptions(call, &region).result, whole.result);

  using Create = decltype(&snakeImageCreate);
  using Segment = decltype(&snakeImageSegment);
  using Free = decltype(&snakeImageFree);
  SnakeImage* image = loadEntryPoint<Create>("snakeImageCreate")(call.imageData(), call.rows,
                                                                 call.cols, nullptr);
  ASSERT_NE(image, nullptr);
  std::vector<int32_t> result(call.resultSize(), kDirty);
  std::vector<float> points(whole.points.size(), -1.0f);
  SnakeReport report{};
  report.structSize = sizeof report;
  report.pointCapacity = static_cast<int32_t>(points.size() / 2 - 1);
  report.points = points.data();
  loadEntryPoint<Segment>("snakeImageSegment")(image, call.seedData(), call.seedCount(),
                                               result.data(), call.spacing, call.pressure,
                                               &region, &report);
  loadEntryPoint<Free>("snakeImageFree")(image);
  EXPECT_EQ(result, whole.result);
  EXPECT_EQ(points, whole.points);
  expectSameReport(report, whole.report);
}

}  // namespace
