// mainSnakeWithOptions through libsnake.so: its options, its report and its callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "library_host.h"

namespace {

using Outcome = CallOutcome;

// Takes the fast options and replaces only the solver and the quiet flag. Quiet is the default
// here, so a test that inspects the printed lines has to pass 0.
SnakeOptions withSolver(int32_t solver, int32_t quiet = 1) {
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = solver;
  options.quiet = quiet;
  return options;
}

// The coordinates are truncated to a pixel and looked up column by column: with 40 rows, (12.7,
// 8.2) becomes column 12, row 8, and index (12 * 40 + 8) * 3 + 2 = 1466. There is no bounds check,
// so the point must lie inside the image.
bool onContour(const std::vector<int32_t>& result, const Call& call, float x, float y) {
  const auto column = static_cast<size_t>(x), row = static_cast<size_t>(y);
  return result[(column * call.rows + row) * 3 + 2] == 255;
}

// Variants of the disk scene that end each way the evolution can end on its own:
// it settles, an inward pressure shrinks it to nothing, and a stronger one makes it
// cross itself and grow.
std::vector<std::pair<const char*, Call>> endings() {
  Call settles = diskScene();
  Call grows = diskScene();
  grows.pressure = -3;
  Call collapses = diskScene();
  collapses.pressure = -1;
  // The names only label failures. No test ties a name to a stop code; the quiet test checks that
  // the three scenes together reach all three endings.
  return {{"settles", settles}, {"grows", grows}, {"collapses", collapses}};
}

TEST(Options, NullOptionsIsMainSnake) {
  const MainSnake plain = loadMainSnake();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(loadMainSnakeWithOptions(), nullptr);
  for (const auto& [name, call] : endings()) {
    SCOPED_TRACE(name);
    std::vector<int32_t> expected(call.resultSize(), kDirty);
    const std::string expectedOut = run(plain, call, expected);
    // Null options and the spelt-out defaults must both match mainSnake in the buffer and in the
    // printed text, so a change to either default shows up here.
    const Outcome o = runWithOptions(call, nullptr);
    EXPECT_EQ(o.result, expected);
    EXPECT_EQ(o.out, expectedOut);
    const SnakeOptions defaults = SNAKE_OPTIONS_DEFAULT;
    const Outcome spelt = runWithOptions(call, &defaults);
    EXPECT_EQ(spelt.result, expected);
    EXPECT_EQ(spelt.out, expectedOut);
  }
}

TEST(Options, QuietWritesNothingAndTheReportTellsWhatTheLinesWould) {
  // Maps each stop code to the line a loud call prints after "a1\n". The keys also serve as the
  // list of endings these scenes may have.
  const std::map<int32_t, std::string> lines = {
      {SNAKE_STOP_SETTLED, ""},
      {SNAKE_STOP_COLLAPSED, "the contour collapsed to itself\n"},
      {SNAKE_STOP_EXCEEDED, "exceeded 5*initialSnakePoints\n"}};
  std::set<int32_t> stops;
  for (const auto& [name, call] : endings()) {
    SCOPED_TRACE(name);
    for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
      const SnakeOptions quiet = withSolver(solver);
      const Outcome o = runWithOptions(call, &quiet);
      EXPECT_EQ(o.out, "");
      // Checked before lines.at below, which would throw on a code that is not in the map.
      ASSERT_EQ(lines.count(o.report.stop), 1u) << o.report.stop;
      stops.insert(o.report.stop);
      const SnakeOptions loud = withSolver(solver, 0);
      EXPECT_EQ(runWithOptions(call, &loud).out, "a1\n" + lines.at(o.report.stop));
    }
  }
  // Only codes found in the map were inserted, so equal sizes mean that the two sets are the same.
  EXPECT_EQ(stops.size(), lines.size()) << "every ending was seen";
}

TEST(Options, ThePauseIsHeldOnlyWhenAsked) {
  using Clock = std::chrono::steady_clock;
  const Call call = diskScene();
  SnakeOptions options = fastOptions();
  options.pause = 1;
  // The measured time includes the segmentation itself, which can only lengthen it, so a slow
  // machine cannot break this lower bound. The clock is steady, so adjustments of the system time
  // do not matter either.
  const auto paused = Clock::now();
  runWithOptions(call, &options);
  EXPECT_GE(Clock::now() - paused, std::chrono::milliseconds(100));
  // Five calls without the pause take less than five pauses would.
  options.pause = 0;
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) runWithOptions(call, &options);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST(Report, ThePointsAreTheDrawnContourInOrder) {
  const Call call = diskScene();
  for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
    const SnakeOptions options = withSolver(solver);
    const Outcome o = runWithOptions(call, &options);
    EXPECT_EQ(o.report.stop, SNAKE_STOP_SETTLED);
    EXPECT_EQ(o.report.refusal, SNAKE_REFUSAL_NONE);
    EXPECT_GT(o.report.steps, 0);
    EXPECT_GT(o.report.startPointCount, 10);
    ASSERT_GT(o.report.pointCount, 10);
    // Sums the cross products of neighbouring points, which gives twice the signed area. The
    // square (0,0), (2,0), (2,2), (0,2) gives 0 + 4 + 4 + 0 = 8, positive for an order that is
    // clockwise with y downward.
    double signedArea = 0;
    for (int i = 0; i < o.report.pointCount; ++i) {
      const float x = o.points[2 * i], y = o.points[2 * i + 1];
      EXPECT_TRUE(onContour(o.result, call, x, y)) << i << ": " << x << ", " << y;
      // The modulo joins the last point to the first; without that edge the sum would not belong
      // to a closed contour.
      const int j = (i + 1) % o.report.pointCount;
      signedArea += x * o.points[2 * j + 1] - o.points[2 * j] * y;
    }
    // The points buffer is filled with -1 before the call, so the first float after the last
    // reported point must still hold that value.
    EXPECT_EQ(o.points[2 * o.report.pointCount], -1.0f) << "written beyond the points";
    // The seeds run clockwise on the image (positive signed area with y downward),
    // and so does the contour.
    EXPECT_GT(signedArea, 0);
  }
}

TEST(Report, PointsThatDoNotFitAreNotWrittenButCounted) {
  const Call call = diskScene();
  const SnakeOptions options = fastOptions();
  // The first call only finds out how many points this scene yields; the capacities below are set
  // just under and exactly at that number.
  const int count = runWithOptions(call, &options).report.pointCount;
  ASSERT_GT(count, 0);
  const Outcome tooSmall = runWithOptions(call, &options, count - 1);
  EXPECT_EQ(tooSmall.report.pointCount, count);
  // It is all or nothing: with room for count - 1 points not even those are written. The buffer
  // compared here has room for count points, one more than the capacity announced, so a write past
  // the capacity would show too.
  EXPECT_EQ(tooSmall.points, std::vector<float>(2 * static_cast<size_t>(count) , -1.0f));
  const Outcome exact = runWithOptions(call, &options, count);
  // Index 2 * count - 1 is the y of the last point, so a capacity of exactly count must be filled
  // to its end.
  EXPECT_NE(exact.points[2 * count - 1], -1.0f);
  // No room at all, or a negative one, is not an error either.
  for (const int capacity : {0, -5}) {
    const Outcome none = runWithOptions(call, &options, capacity);
    EXPECT_EQ(none.report.pointCount, count);
    EXPECT_EQ(none.points[0], -1.0f);
  }
}

TEST(Report, NullReportAndNullPointsAreFine) {
  const Call call = diskScene();
  const SnakeOptions options = fastOptions();
  const Outcome reported = runWithOptions(call, &options);
  std::vector<int32_t> result(call.resultSize(), kDirty);
  loadMainSnakeWithOptions()(call.imageData(), call.rows, call.cols, call.seedData(),
                             call.seedCount(), result.data(), call.spacing, call.pressure,
                             &options, nullptr);
  EXPECT_EQ(result, reported.result);
  SnakeReport report{};
  report.structSize = sizeof report;
  // The capacity is ample while the points pointer stays null from the zero initialisation, so
  // only the pointer can tell the library not to write. The count must still be reported.
  report.pointCapacity = 100000;
  loadMainSnakeWithOptions()(call.imageData(), call.rows, call.cols, call.seedData(),
                             call.seedCount(), result.data(), call.spacing, call.pressure,
                             &options, &report);
  EXPECT_EQ(report.pointCount, reported.report.pointCount);
}

TEST(Refusal, InputOutsideTheLimitsIsRefusedWithItsLimitAndTheResultZeroed) {
  for (const auto& c : outOfLimitCalls()) {
    SCOPED_TRACE(c.name);
    Call call = diskScene();
    c.spoil(call);
    // The same case must give the same refusal with either solver, so a limit that differs between
    // them does not belong in the shared list; the contour point limit has its own test below.
    for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
      const SnakeOptions options = withSolver(solver);
      const Outcome o = runWithOptions(call, &options);
      EXPECT_EQ(o.report.stop, SNAKE_STOP_REFUSED);
      EXPECT_EQ(o.report.refusal, c.refusal);
      EXPECT_EQ(o.report.steps, 0);
      EXPECT_EQ(o.report.pointCount, 0);
      EXPECT_EQ(o.result, std::vector<int32_t>(o.result.size(), 0));
      EXPECT_EQ(o.out, "");
    }
  }
}

TEST(Refusal, EachSolverHasItsOwnContourPointLimit) {
  // About 1100 start points: past the SVD solver's limit, far within the banded one's.
  Call call = diskScene();
  call.seeds = {0, 0, 300, 0, 300, 300, 0, 300};
  call.spacing = 1;
  const SnakeOptions svd = withSolver(SNAKE_SOLVER_SVD);
  const Outcome refused = runWithOptions(call, &svd);
  EXPECT_EQ(refused.report.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(refused.report.refusal, SNAKE_REFUSAL_CONTOUR_POINTS);
  const SnakeOptions banded = withSolver(SNAKE_SOLVER_BANDED);
  // Room for 65536 points, since this contour is far longer than the ones in the other tests.
  const Outcome accepted = runWithOptions(call, &banded, 1 << 16);
  EXPECT_NE(accepted.report.stop, SNAKE_STOP_REFUSED);
  // Shows that the accepted contour really exceeds the limit that stopped the SVD solver, so the
  // two calls differ by solver and not by size.
  EXPECT_GT(accepted.report.startPointCount, SNAKE_MAX_CONTOUR_POINTS);
}

TEST(Refusal, IsDecidedBeforeAnyPixelIsRead) {
  // The image claims 2000 x 2000 pixels but holds one value: a call that read a pixel
  // before refusing would read far beyond it (which the sanitizer and valgrind runs
  // report).
  Call call;
  call.rows = 2000;
  call.cols = 2000;
  call.image.assign(1, 0);
  call.seeds = {0, 0, 300000, 0, 300000, 300000};  // too many contour points
  call.spacing = 2;
  const SnakeOptions options = fastOptions();
  // Unlike the image, the result buffer must have the full claimed size, because a refused call
  // with valid dimensions still zeroes all of it.
  std::vector<int32_t> result(call.resultSize(), kDirty);
  SnakeReport report{};
  report.structSize = sizeof report;
  loadMainSnakeWithOptions()(call.imageData(), call.rows, call.cols, call.seedData(),
                             call.seedCount(), result.data(), call.spacing, call.pressure,
                             &options, &report);
  EXPECT_EQ(report.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(report.refusal, SNAKE_REFUSAL_CONTOUR_POINTS);
  EXPECT_EQ(result, std::vector<int32_t>(result.size(), 0));
}

// The report as the first released header (0.1) declared it, as an old host passes it.
struct ReportOfVersion01 {
  // The order and types of these fields must stay as they are: the struct is passed to the library
  // through a cast to SnakeReport, so each one has to sit where the library expects it. Fields
  // added to SnakeReport later must not be copied here.
  uint32_t structSize;
  int32_t stop, steps, startPointCount, pointCount, pointCapacity;
  float* points;
  int32_t refusal;
};

TEST(StructSize, EveryVersionFromTheFirstIsReadAsFarAsItGoes) {
  static_assert(SNAKE_OPTIONS_SIZE_0_1 == sizeof(uint32_t) + 3 * sizeof(int32_t) + 2 * sizeof(void*),
                "the first options' fields");
  // Measured to the end of the last field and not with sizeof, which may include padding. With
  // 8-byte pointers refusal ends at byte 36, while sizeof gives 40.
  static_assert(SNAKE_REPORT_SIZE_0_1 == offsetof(ReportOfVersion01, refusal) + sizeof(int32_t),
                "the first report's fields");
  const Call call = diskScene();
  const SnakeOptions fast = fastOptions();
  // The baseline: every accepted variation of the struct sizes below must reproduce this result.
  const Outcome expected = runWithOptions(call, &fast);

  SnakeOptions first = fast;
  first.structSize = SNAKE_OPTIONS_SIZE_0_1;
  EXPECT_EQ(runWithOptions(call, &first).result, expected.result);

  SnakeOptions old = fast;
  // One byte less than the first version's size is already refused, and the reason given is the
  // options rather than the image or the seeds.
  old.structSize = SNAKE_OPTIONS_SIZE_0_1 - 1;
  const Outcome refused = runWithOptions(call, &old);
  EXPECT_EQ(refused.report.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(refused.report.refusal, SNAKE_REFUSAL_OPTIONS);
  EXPECT_EQ(refused.result, std::vector<int32_t>(refused.result.size(), 0));
  EXPECT_EQ(refused.out, "");

  SnakeOptions unknownSolver = fast;
  unknownSolver.solver = 7;
  EXPECT_EQ(runWithOptions(call, &unknownSolver).report.refusal, SNAKE_REFUSAL_OPTIONS);

  // Imitates a host built against a later header: the extra words are counted in structSize and
  // have all their bits set. The library must ignore what it does not know instead of refusing or
  // misreading it.
  Newer<SnakeOptions> newerOptions{fast, {~0ull, ~0ull, ~0ull, ~0ull}};
  newerOptions.known.structSize = sizeof newerOptions;
  EXPECT_EQ(runWithOptions(call, &newerOptions.known).result, expected.result);

  const MainSnakeWithOptions entry = loadMainSnakeWithOptions();
  std::vector<int32_t> result(call.resultSize(), kDirty);
  SnakeReport small{};
  small.structSize = SNAKE_REPORT_SIZE_0_1 - 1;
  // A marker to show whether the report was touched. The options are valid here, but a report that
  // is too small still refuses the call, and the zeroed buffer is the only sign the host gets.
  small.stop = -7;
  entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(), result.data(),
        call.spacing, call.pressure, &fast, &small);
  EXPECT_EQ(small.stop, -7) << "a report too small is not written";
  EXPECT_EQ(result, std::vector<int32_t>(result.size(), 0));

  // An old host's report: its fields written, the memory after them left alone.
  Newer<ReportOfVersion01> oldReport{};
  oldReport.known.structSize = sizeof oldReport.known;
  // Fills the memory behind the struct with a pattern, so that a field written past the old layout
  // changes the first word checked below.
  std::memset(oldReport.later, 0xab, sizeof oldReport.later);
  entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(), result.data(),
        call.spacing, call.pressure, &fast, reinterpret_cast<SnakeReport*>(&oldReport.known));
  EXPECT_EQ(oldReport.known.stop, expected.report.stop);
  EXPECT_EQ(oldReport.known.steps, expected.report.steps);
  EXPECT_EQ(oldReport.known.pointCount, expected.report.pointCount);
  EXPECT_EQ(oldReport.later[0], 0xababababababababull) << "written beyond the old report";
  EXPECT_EQ(result, expected.result);

  Newer<SnakeReport> newerReport{};
  // Announces more than this version knows. The library must fill the fields it has and stop
  // there, not write or clear up to the announced size.
  newerReport.known.structSize = sizeof newerReport;
  std::memset(newerReport.later, 0xab, sizeof newerReport.later);
  entry(call.imageData(), call.rows, call.cols, call.seedData(), call.seedCount(), result.data(),
        call.spacing, call.pressure, &fast, &newerReport.known);
  EXPECT_EQ(newerReport.known.stop, expected.report.stop);
  EXPECT_EQ(newerReport.known.pointCount, expected.report.pointCount);
  EXPECT_EQ(newerReport.known.edgeStrength, expected.report.edgeStrength);
  // Rules out that the equality above holds merely because both values were left at zero.
  EXPECT_GT(newerReport.known.edgeStrength, 0.0);
  EXPECT_EQ(newerReport.later[0], 0xababababababababull) << "written beyond this version";
  EXPECT_EQ(result, expected.result);
}

// What the step callback saw.
struct Watch {
  // Steps and contours grow together, one entry for each callback, so contours[i] belongs to
  // steps[i]. Zero can mean never in cancelAt because the steps are numbered from 1.
  std::vector<int32_t> steps;
  std::vector<std::vector<float>> contours;
  int32_t cancelAt = 0;  // 0: never
};

// Copies the 2 * pointCount coordinates, so that the test can compare them after the call has
// returned. The return value is non-zero, which cancels, only at the step equal to cancelAt.
int watchStep(void* userData, int32_t step, const float* points, int32_t pointCount) {
  auto* watch = static_cast<Watch*>(userData);
  watch->steps.push_back(step);
  watch->contours.emplace_back(points, points + 2 * pointCount);
  return step == watch->cancelAt;
}

TEST(StepCallback, SeesEveryStepInOrderAndCancelsWhereAsked) {
  Call call = diskScene();
  call.pressure = 0.3;  // moves for some steps before it settles
  for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
    Watch all;
    // Loud on purpose, so that the cancelled run below can show that it prints "a1\n" and no stop
    // line.
    SnakeOptions options = withSolver(solver, 0);
    options.onStep = watchStep;
    options.userData = &all;
    const Outcome whole = runWithOptions(call, &options);
    // The evolution must need more than three steps by itself, or cancelling at step 3 would prove
    // nothing.
    ASSERT_GT(whole.report.steps, 3);
    ASSERT_EQ(all.steps.size(), static_cast<size_t>(whole.report.steps));
    for (size_t i = 0; i < all.steps.size(); ++i) EXPECT_EQ(all.steps[i], static_cast<int>(i) + 1);
    const std::vector<float> reported(whole.points.begin(),
                                      whole.points.begin() + 2 * whole.report.pointCount);
    // The contour given to the last callback is already the final one; nothing may move between
    // that call and the report.
    EXPECT_EQ(all.contours.back(), reported);

    Watch cancelling;
    cancelling.cancelAt = 3;
    options.userData = &cancelling;
    const Outcome cancelled = runWithOptions(call, &options);
    EXPECT_EQ(cancelled.report.stop, SNAKE_STOP_CANCELLED);
    EXPECT_EQ(cancelled.report.steps, 3);
    EXPECT_EQ(cancelled.out, "a1\n") << "no stop line";
    // Exactly three contours: after the callback has asked to cancel it must not be called again.
    ASSERT_EQ(cancelling.contours.size(), 3u);
    const std::vector<float>& third = cancelling.contours[2];
    // The points buffer is larger than the contour, so only its leading part is compared. A
    // cancelled call still reports and draws the contour it had reached.
    EXPECT_EQ(std::vector<float>(cancelled.points.begin(), cancelled.points.begin() + third.size()),
              third);
    for (size_t i = 0; i < third.size(); i += 2) {
      EXPECT_TRUE(onContour(cancelled.result, call, third[i], third[i + 1])) << "drawn";
    }
  }
}

// A callback that segments another image with the library before it lets the
// evolution go on.
struct Nested {
  // Holds the input of the inner call, the buffer of the latest one and the number of calls made.
  // It is handed over through userData and must outlive the outer call.
  Call inner;
  std::vector<int32_t> innerResult;
  int calls = 0;
};

// Runs a complete segmentation inside a step of another one. It builds its own options, since the
// outer ones name this function as onStep and would make it call itself without end.
int segmentAgain(void* userData, int32_t, const float*, int32_t) {
  auto* nested = static_cast<Nested*>(userData);
  const SnakeOptions options = SNAKE_OPTIONS_FAST;
  // Refilled for each step, so what the test finally compares was written by the last inner call
  // and is not left over from an earlier one.
  nested->innerResult.assign(nested->inner.resultSize(), kDirty);
  loadMainSnakeWithOptions()(nested->inner.imageData(), nested->inner.rows, nested->inner.cols,
                             nested->inner.seedData(), nested->inner.seedCount(),
                             nested->innerResult.data(), nested->inner.spacing,
                             nested->inner.pressure, &options, nullptr);
  ++nested->calls;
  return 0;
}

TEST(StepCallback, MayCallTheLibraryAgain) {
  const Call call = diskScene();
  const SnakeOptions fast = fastOptions();
  // Inner and outer call use the same scene and fast settings, so one expected result serves both.
  // State shared between the two evolutions would make either of them differ.
  const Outcome expected = runWithOptions(call, &fast);
  Nested nested{diskScene(), {}, 0};
  SnakeOptions options = fastOptions();
  options.onStep = segmentAgain;
  options.userData = &nested;
  const Outcome outer = runWithOptions(call, &options);
  EXPECT_EQ(nested.calls, outer.report.steps);
  EXPECT_EQ(nested.innerResult, expected.result);
  EXPECT_EQ(outer.result, expected.result);
}

}  // namespace

namespace {

// The report warns of a contour that may be no outline: one pushed onto the border
// and around the whole image, one from seeds mostly outside the image, one on a flat
// image (no edge, nothing parted) and one held at the seeds by a line under them; a
// contour on the object warns of nothing.
TEST(Warnings, SayWhenTheContourIsLikelyNoOutline) {
  struct Case {
    const char* name;
    std::function<void(Call&)> change;
    int32_t warnings;
  };
  const Case cases[] = {
      {"on the disk", [](Call&) {}, 0},
      {"pushed outward hard",
       [](Call& c) { c.pressure = 50; },
       SNAKE_WARNING_ON_BORDER | SNAKE_WARNING_WHOLE_IMAGE},
      {"seeds mostly outside",
       [](Call& c) { c.seeds = {-20, -20, 70, -20, 70, 60, -20, 60, 25, 20}; },
       SNAKE_WARNING_SEEDS_OUTSIDE},
      {"a flat image",
       [](Call& c) { std::fill(c.image.begin(), c.image.end(), 90); },
       SNAKE_WARNING_NO_SEPARATION | SNAKE_WARNING_WEAK_EDGE},
      {"held at the seeds by a line",
       [](Call& c) {
         // The seeds form a rectangle, and the bright line, three pixels wide, is centred on its
         // sides: columns 4 to 6 around x = 5, rows 34 to 36 around y = 35.
         c.seeds = {5, 5, 45, 5, 45, 35, 5, 35};
         for (int x = 0; x < c.cols; ++x)
           for (int y = 0; y < c.rows; ++y) {
             const bool onLine = (x >= 4 && x <= 6) || (x >= 44 && x <= 46) ||
                                 (y >= 4 && y <= 6) || (y >= 34 && y <= 36);
             // The line test alone would carry the bars across the whole image. This clips them to
             // the frame: (5, 20) becomes 200, while (5, 38) is on a bar but below the frame and
             // stays 30.
             const bool withinFrame = x >= 4 && x <= 46 && y >= 4 && y <= 36;
             c.image[static_cast<size_t>(x) * c.rows + y] = onLine && withinFrame ? 200 : 30;
           }
       },
       SNAKE_WARNING_AT_SEEDS},
  };
  const SnakeOptions options = fastOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = diskScene();
    c.change(call);
    const Outcome o = runWithOptions(call, &options);
    ASSERT_NE(o.report.stop, SNAKE_STOP_REFUSED);
    // Only the expected bits are required, so a scene may raise further warnings as well. The
    // plain disk is the exception: the next line demands that it raises none.
    EXPECT_EQ(o.report.warnings & c.warnings, c.warnings);
    if (c.warnings == 0) EXPECT_EQ(o.report.warnings, 0);
  }
  const auto advice = loadEntryPoint<const char* (*)(int32_t)>("snakeWarningAdvice");
  for (const int32_t bit : {SNAKE_WARNING_ON_BORDER, SNAKE_WARNING_WHOLE_IMAGE,
                            SNAKE_WARNING_SEEDS_OUTSIDE, SNAKE_WARNING_NO_SEPARATION,
                            SNAKE_WARNING_WEAK_EDGE, SNAKE_WARNING_AT_SEEDS})
    EXPECT_NE(std::string(advice(bit)).find("try"), std::string::npos) << bit;
  // A value without advice must give an empty string and not null, because callers may build a
  // std::string from it as done here.
  EXPECT_EQ(std::string(advice(64)), "");
}

}  // namespace
