// The prepared image through libsnake.so: snakeImageSegment gives exactly what
// mainSnakeWithOptions gives for the same image and arguments (buffer, report, lines,
// step callback), on every solver and setting, for accepted and refused calls alike,
// and snakeImageCreate refuses what a call would refuse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "library_host.h"
#include "realistic_images.h"
#include "scenes.h"

namespace {

using ImageHandle = std::unique_ptr<SnakeImage, decltype(&snakeImageFree)>;

ImageHandle prepare(const Call& call, SnakeReport* report = nullptr) {
  return {library().snakeImageCreate(call.imageData(), call.rows, call.cols, report),
          library().snakeImageFree};
}

// How a call is made: its options (or none) and whether a step callback watches it.
struct Setting {
  const char* name;
  bool noOptions;
  SnakeOptions options;
  bool watched;
};

SnakeOptions optionsOf(int32_t solver, int32_t quiet) {
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = solver;
  options.quiet = quiet;
  return options;
}

const Setting kMainSnakes{"options NULL", true, {}, false};

std::vector<Setting> settings() {
  return {{"svd, quiet", false, optionsOf(SNAKE_SOLVER_SVD, 1), false},
          {"svd, lines, watched", false, optionsOf(SNAKE_SOLVER_SVD, 0), true},
          {"banded, quiet, watched", false, optionsOf(SNAKE_SOLVER_BANDED, 1), true},
          {"banded, lines", false, optionsOf(SNAKE_SOLVER_BANDED, 0), false}};
}

struct Outcome {
  std::vector<int32_t> result;  // empty when the call was given none
  SnakeReport report{};
  std::vector<float> points;  // the report's room, and one sentinel point beyond
  std::string out;
  std::vector<std::vector<float>> steps;  // every contour the step callback saw
};

int recordStep(void* userData, int32_t, const float* points, int32_t pointCount) {
  static_cast<std::vector<std::vector<float>>*>(userData)->emplace_back(points,
                                                                         points + 2 * pointCount);
  return 0;
}

// One call through `invoke(options, result, report)`, with a dirty result buffer of the
// call's size (or none) and a report with room for `capacity` points.
template <typename Invoke>
Outcome observe(const Call& call, const Setting& setting, bool withResult, int capacity,
                Invoke invoke) {
  Outcome o;
  if (withResult) o.result.assign(call.resultSize(), kDirty);
  o.points.assign(2 * static_cast<size_t>(std::max(capacity, 0)) + 2, -1.0f);
  o.report.structSize = sizeof o.report;
  o.report.stop = -7;
  o.report.pointCapacity = capacity;
  o.report.points = o.points.data();
  SnakeOptions options = setting.options;
  if (setting.watched) {
    options.onStep = recordStep;
    options.userData = &o.steps;
  }
  o.out = captureStandardOutput([&] {
    invoke(setting.noOptions ? nullptr : &options, withResult ? o.result.data() : nullptr,
           &o.report);
  });
  o.report.points = nullptr;  // the vector's buffer moves with the outcome
  return o;
}

Outcome wholeCall(const Call& call, const Setting& setting, int capacity = 1 << 16) {
  return observe(call, setting, true, capacity,
                 [&](const SnakeOptions* options, int32_t* result, SnakeReport* report) {
                   library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols,
                                                  call.seedData(), call.seedCount(), result,
                                                  call.spacing, call.pressure, options, report);
                 });
}

Outcome onHandle(const SnakeImage* handle, const Call& call, const Setting& setting,
                 bool withResult = true, int capacity = 1 << 16) {
  return observe(call, setting, withResult, capacity,
                 [&](const SnakeOptions* options, int32_t* result, SnakeReport* report) {
                   library().snakeImageSegment(handle, call.seedData(), call.seedCount(), result,
                                               call.spacing, call.pressure, options, report);
                 });
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Everything but the result buffer, which a call without one cannot give.
void expectSameReport(const Outcome& got, const Outcome& expected) {
  const SnakeReport &g = got.report, &e = expected.report;
  EXPECT_EQ(g.structSize, e.structSize);
  EXPECT_EQ(g.stop, e.stop);
  EXPECT_EQ(g.steps, e.steps);
  EXPECT_EQ(g.startPointCount, e.startPointCount);
  EXPECT_EQ(g.pointCount, e.pointCount);
  EXPECT_EQ(g.pointCapacity, e.pointCapacity);
  EXPECT_EQ(g.refusal, e.refusal);
  EXPECT_TRUE(sameBits(g.edgeStrength, e.edgeStrength)) << g.edgeStrength << " instead of "
                                                        << e.edgeStrength;
  EXPECT_TRUE(sameBits(got.points, expected.points)) << "the reported points";
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.steps.size(), expected.steps.size());
  EXPECT_TRUE(got.steps == expected.steps) << "the contours the step callback saw";
}

void expectSameOutcome(const Outcome& got, const Outcome& expected) {
  EXPECT_TRUE(got.result == expected.result) << "the result buffer";
  expectSameReport(got, expected);
}

struct Scene {
  std::string name;
  Call call;
};

Scene noisyScene(const char* name, const SceneSpec& layout, int32_t spacing, double pressure) {
  const ::Scene scene = makeScene(layout);
  return {name, sceneCall(scene.image, scene.seeds, spacing, pressure)};
}

// Small scenes: the disk ending each way an evolution ends, noisy shapes of other sizes
// shrinking onto their object or inflating from inside it, images of a single row or
// column, and values beyond 8 bits.
std::vector<Scene> smallScenes() {
  std::vector<Scene> scenes;
  Call disk = diskScene();
  scenes.push_back({"disk, settles", disk});
  disk.pressure = -3;
  scenes.push_back({"disk, grows too large", disk});
  disk.pressure = -1;
  scenes.push_back({"disk, collapses", disk});

  const Shape shapes[] = {Shape::Disk, Shape::Ellipse, Shape::RoundedSquare};
  for (int i = 0; i < 3; ++i) {
    SceneSpec layout;
    layout.size = {48 + 7 * i, 44 + 3 * i};
    layout.shape = shapes[i];
    layout.centre = {layout.size.width / 2.0, layout.size.height / 2.0};
    layout.halfAxes = {10.0 + i, 9.0 + 2 * i};
    layout.noiseSeed = 40 + i;
    layout.noiseSigma = 8 + 3 * i;
    const bool inflate = i == 1;
    layout.seedMargin = inflate ? -5 : 5;
    layout.seedCount = 6 + i;
    const char* names[] = {"noisy disk", "ellipse inflating from inside", "noisy rounded square"};
    scenes.push_back(noisyScene(names[i], layout, 1 + i % 2, inflate ? 0.4 : -0.3));
  }

  Call row;
  row.rows = 1, row.cols = 37;
  for (int x = 0; x < row.cols; ++x) row.image.push_back(x * 7 % 256);
  row.seeds = {2, 0, 30, 0, 20, 5};
  scenes.push_back({"one row", row});
  Call column;
  column.rows = 29, column.cols = 1;
  for (int y = 0; y < column.rows; ++y) column.image.push_back(y < 14 ? 20 : 220);
  column.seeds = {0, 1, 0, 27, 3, 14};
  column.spacing = 1;
  scenes.push_back({"one column", column});
  Call wide = diskScene();
  for (size_t i = 0; i < wide.image.size(); ++i) wide.image[i] += static_cast<int32_t>(i % 5) * 256 - 512;
  scenes.push_back({"values beyond 8 bits", wide});
  return scenes;
}

// The sample scene and the photograph-like images, where the handle's cues hold many
// components.
std::vector<Scene> largeScenes() {
  std::vector<Scene> scenes;
  const ::Scene sample = sampleScene();
  scenes.push_back({"sample scene", sceneCall(sample.image, sample.seeds, 3, -0.3)});
  for (const RealisticImage& r : realisticImages()) {
    scenes.push_back({r.name, sceneCall(r.image, r.seeds, 3, -0.2)});
  }
  return scenes;
}

// The scene's own spacing and pressure, and two others.
std::vector<Call> variations(const Call& call) {
  std::vector<Call> calls(3, call);
  calls[1].spacing += 1;
  calls[1].pressure -= 0.4;
  calls[2].spacing = 2;
  calls[2].pressure = 0.3;
  return calls;
}

// Every call with every setting on one handle of the scene's image, seeds and settings
// interleaved: the handle is not changed by what is segmented on it. Adds the stops
// met to `stops`.
void expectTheWholeCallsOutcomes(const Scene& scene, const std::vector<Call>& calls,
                                 const std::vector<Setting>& settings, std::set<int32_t>& stops) {
  SCOPED_TRACE(scene.name);
  const ImageHandle handle = prepare(scene.call);
  ASSERT_NE(handle, nullptr);
  for (const Call& call : calls) {
    for (const Setting& setting : settings) {
      SCOPED_TRACE(std::string(setting.name) + ", spacing " + std::to_string(call.spacing) +
                   ", pressure " + std::to_string(call.pressure));
      const Outcome expected = wholeCall(call, setting);
      ASSERT_NE(expected.report.stop, SNAKE_STOP_REFUSED);
      stops.insert(expected.report.stop);
      expectSameOutcome(onHandle(handle.get(), call, setting), expected);
      expectSameReport(onHandle(handle.get(), call, setting, false), expected);
    }
  }
}

std::vector<Setting> onSolver(int32_t solver) {
  std::vector<Setting> chosen;
  for (const Setting& s : settings())
    if (s.options.solver == solver) chosen.push_back(s);
  return chosen;
}

TEST(PreparedImage, TheLibraryHasEveryEntryPointOfTheHeader) {
  EXPECT_EQ(missingEntryPoints(), std::vector<std::string>{});
}

std::string sceneName(const std::string& name) {
  std::string id = name;
  for (char& c : id) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id;
}

class SmallScene : public testing::TestWithParam<size_t> {};

TEST_P(SmallScene, IsSegmentedOnTheHandleAsByTheWholeCall) {
  const Scene scene = smallScenes()[GetParam()];
  std::set<int32_t> stops;
  expectTheWholeCallsOutcomes(scene, variations(scene.call), settings(), stops);
  // mainSnake's own settings hold a pause of 100 ms: once per scene.
  expectTheWholeCallsOutcomes(scene, {scene.call}, {kMainSnakes}, stops);
}

INSTANTIATE_TEST_SUITE_P(PreparedImage, SmallScene, testing::Range<size_t>(0, smallScenes().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return sceneName(smallScenes()[info.param].name);
                         });

TEST(PreparedImage, TheSmallScenesEndEveryWayAnEvolutionEnds) {
  std::set<int32_t> stops;
  for (const Scene& scene : smallScenes())
    for (const Call& call : variations(scene.call))
      for (const Setting& setting : settings()) stops.insert(wholeCall(call, setting).report.stop);
  for (const int32_t stop : {SNAKE_STOP_SETTLED, SNAKE_STOP_EXCEEDED, SNAKE_STOP_COLLAPSED}) {
    EXPECT_EQ(stops.count(stop), 1u) << library().snakeStopName(stop);
  }
}

// The SVD solver takes seconds a call on the larger of these images, so it runs on
// the scene's own settings of the two smaller ones.
class LargeScene : public testing::TestWithParam<size_t> {};

TEST_P(LargeScene, IsSegmentedOnTheHandleAsByTheWholeCall) {
  const Scene scene = largeScenes()[GetParam()];
  std::set<int32_t> stops;
  expectTheWholeCallsOutcomes(scene, variations(scene.call), onSolver(SNAKE_SOLVER_BANDED), stops);
  if (scene.call.image.size() <= 320 * 240) {
    expectTheWholeCallsOutcomes(scene, {scene.call}, onSolver(SNAKE_SOLVER_SVD), stops);
  }
  EXPECT_EQ(stops.count(SNAKE_STOP_SETTLED), 1u);
}

INSTANTIATE_TEST_SUITE_P(PreparedImage, LargeScene, testing::Range<size_t>(0, largeScenes().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return sceneName(largeScenes()[info.param].name);
                         });

TEST(PreparedImage, KeepsNothingOfTheCallersImage) {
  const Call call = diskScene();
  const Setting fast = settings()[2];
  const Outcome expected = wholeCall(call, fast);
  ImageHandle handle(nullptr, library().snakeImageFree);
  {
    Call spoilt = call;
    handle = prepare(spoilt);
    std::fill(spoilt.image.begin(), spoilt.image.end(), 0);
    spoilt.image.clear();
    spoilt.image.shrink_to_fit();  // freed: a handle that kept it would read freed memory
  }
  ASSERT_NE(handle, nullptr);
  expectSameOutcome(onHandle(handle.get(), call, fast), expected);
}

// A step callback that segments another call on the same prepared image before it
// lets the evolution go on.
struct Reentry {
  const SnakeImage* handle;
  Call inner;
  Outcome innerOutcome;
  int calls = 0;
};

int segmentOnTheSameHandle(void* userData, int32_t, const float*, int32_t) {
  auto* reentry = static_cast<Reentry*>(userData);
  const Setting quiet = settings()[0];
  reentry->innerOutcome = onHandle(reentry->handle, reentry->inner, quiet);
  ++reentry->calls;
  return 0;
}

TEST(PreparedImage, AStepCallbackMaySegmentOnTheSameImage) {
  const Call call = diskScene();
  Call inner = call;
  inner.pressure = -1;
  const ImageHandle handle = prepare(call);
  const Setting fast = settings()[2];
  const Outcome expectedOuter = wholeCall(call, fast);
  const Outcome expectedInner = wholeCall(inner, settings()[0]);
  Reentry reentry{handle.get(), inner, {}, 0};
  Setting nesting = fast;
  nesting.watched = false;
  SnakeOptions& options = nesting.options;
  options.onStep = segmentOnTheSameHandle;
  options.userData = &reentry;
  const Outcome outer = onHandle(handle.get(), call, nesting);
  EXPECT_EQ(reentry.calls, outer.report.steps);
  EXPECT_TRUE(outer.result == expectedOuter.result);
  EXPECT_EQ(outer.report.stop, expectedOuter.report.stop);
  expectSameOutcome(reentry.innerOutcome, expectedInner);
}

TEST(PreparedImage, WithoutOptionsThePauseIsHeld) {
  const Call call = diskScene();
  const ImageHandle handle = prepare(call);
  const auto start = std::chrono::steady_clock::now();
  onHandle(handle.get(), call, kMainSnakes);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// A call's arguments spoilt in one way, and the limit that refuses it.
struct Refused {
  std::string name;
  std::function<void(Call&, int32_t& seedCount)> spoil;
  int refusal;
};

std::vector<Refused> refusedCalls() {
  std::vector<Refused> cases;
  for (const OutOfLimits& c : outOfLimitCalls()) {
    cases.push_back({c.name, [spoil = c.spoil](Call& call, int32_t& seedCount) {
                       spoil(call);
                       seedCount = call.seedCount();
                     },
                     c.refusal});
  }
  for (const int32_t count : {1, 0, -1, INT_MIN}) {
    cases.push_back({"seed count " + std::to_string(count),
                     [count](Call&, int32_t& seedCount) { seedCount = count; },
                     SNAKE_REFUSAL_SEED_COUNT});
  }
  cases.push_back({"spacing INT_MIN", [](Call& c, int32_t&) { c.spacing = INT_MIN; },
                   SNAKE_REFUSAL_SPACING});
  // The first limit broken is the one reported.
  cases.push_back({"one seed and spacing 0",
                   [](Call& c, int32_t& seedCount) { c.spacing = 0, seedCount = 1; },
                   SNAKE_REFUSAL_SEED_COUNT});
  cases.push_back({"spacing 0 and pressure NaN",
                   [](Call& c, int32_t&) {
                     c.spacing = 0, c.pressure = std::numeric_limits<double>::quiet_NaN();
                   },
                   SNAKE_REFUSAL_SPACING});
  return cases;
}

Outcome wholeCallWithCount(const Call& call, int32_t seedCount, const Setting& setting) {
  return observe(call, setting, true, 64,
                 [&](const SnakeOptions* options, int32_t* result, SnakeReport* report) {
                   library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols,
                                                  call.seedData(), seedCount, result,
                                                  call.spacing, call.pressure, options, report);
                 });
}

Outcome onHandleWithCount(const SnakeImage* handle, const Call& call, int32_t seedCount,
                          const Setting& setting) {
  return observe(call, setting, true, 64,
                 [&](const SnakeOptions* options, int32_t* result, SnakeReport* report) {
                   library().snakeImageSegment(handle, call.seedData(), seedCount, result,
                                               call.spacing, call.pressure, options, report);
                 });
}

void expectRefusedAlike(const Outcome& onTheHandle, const Outcome& whole, int refusal) {
  EXPECT_EQ(whole.report.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(whole.report.refusal, refusal);
  EXPECT_EQ(whole.report.startPointCount, 0);
  EXPECT_EQ(whole.report.pointCount, 0);
  EXPECT_EQ(whole.report.edgeStrength, 0.0);
  EXPECT_EQ(whole.result, std::vector<int32_t>(whole.result.size(), 0));
  expectSameReport(onTheHandle, whole);
}

TEST(PreparedImage, RefusesWhatTheWholeCallRefuses) {
  const Call disk = diskScene();
  const ImageHandle handle = prepare(disk);
  ASSERT_NE(handle, nullptr);
  std::vector<Setting> all = settings();
  all.push_back(kMainSnakes);
  for (const Refused& c : refusedCalls()) {
    SCOPED_TRACE(c.name);
    Call call = disk;
    int32_t seedCount = call.seedCount();
    c.spoil(call, seedCount);
    // Without an image there is no handle either; the size of the result is then unknown
    // and it is left alone.
    const bool noImage = call.image.empty();
    for (const Setting& setting : all) {
      SCOPED_TRACE(setting.name);
      const Outcome whole = wholeCallWithCount(call, seedCount, setting);
      const Outcome onTheHandle =
          onHandleWithCount(noImage ? nullptr : handle.get(), call, seedCount, setting);
      expectRefusedAlike(onTheHandle, whole, c.refusal);
      if (noImage) {
        EXPECT_EQ(onTheHandle.result, std::vector<int32_t>(call.resultSize(), kDirty));
      } else {
        EXPECT_TRUE(onTheHandle.result == whole.result);
      }
    }
  }
}

TEST(PreparedImage, ContourPointLimitsAreEachSolversOwn) {
  // About 1200 start points: refused by the SVD solver, segmented by the banded one.
  Call call = diskScene();
  call.seeds = {0, 0, 300, 0, 300, 300, 0, 300};
  call.spacing = 1;
  const ImageHandle handle = prepare(call);
  for (const Setting& setting : settings()) {
    SCOPED_TRACE(setting.name);
    const Outcome whole = wholeCall(call, setting);
    EXPECT_EQ(whole.report.stop == SNAKE_STOP_REFUSED, setting.options.solver == SNAKE_SOLVER_SVD);
    expectSameOutcome(onHandle(handle.get(), call, setting), whole);
  }
}

TEST(PreparedImage, OptionsAndReportsOfEveryVersionAsTheWholeCall) {
  const Call call = diskScene();
  const ImageHandle handle = prepare(call);
  std::vector<Setting> cases;
  Setting old = settings()[2];
  old.name = "options of the first version";
  old.options.structSize = SNAKE_OPTIONS_SIZE_0_1;
  cases.push_back(old);
  old.name = "options too small";
  old.options.structSize = SNAKE_OPTIONS_SIZE_0_1 - 1;
  cases.push_back(old);
  old.name = "an unknown solver";
  old.options = optionsOf(SNAKE_SOLVER_BANDED, 0);
  old.options.solver = 2;
  cases.push_back(old);
  for (const Setting& setting : cases) {
    SCOPED_TRACE(setting.name);
    const Outcome whole = wholeCall(call, setting);
    expectSameOutcome(onHandle(handle.get(), call, setting), whole);
    // Options that cannot be read are refused before the seeds are looked at.
    expectSameReport(onHandleWithCount(nullptr, call, -1, setting),
                     wholeCallWithCount(Call{}, -1, setting));
  }

  // Room for fewer points than the contour has: counted, not written.
  const Setting fast = settings()[2];
  const int count = wholeCall(call, fast).report.pointCount;
  ASSERT_GT(count, 1);
  for (const int capacity : {count - 1, count, 0, -3}) {
    SCOPED_TRACE("room for " + std::to_string(capacity));
    expectSameOutcome(onHandle(handle.get(), call, fast, true, capacity),
                      wholeCall(call, fast, capacity));
  }

}

// What a call leaves in a report of `size` bytes (structSize, the fields as far as they
// go, then the caller's own bytes, marked), the points pointer blanked; and its points.
template <typename Invoke>
std::pair<std::vector<unsigned char>, std::vector<float>> reportOfSize(uint32_t size,
                                                                       Invoke invoke) {
  std::vector<unsigned char> bytes(sizeof(SnakeReport) + 64, 0xab);
  std::vector<float> points(2 * 4096, -1.0f);
  SnakeReport fields{};
  fields.structSize = size;
  fields.stop = -7;
  fields.pointCapacity = 4096;
  fields.points = points.data();
  std::memcpy(bytes.data(), &fields, std::min<size_t>(size, sizeof fields));
  captureStandardOutput([&] { invoke(reinterpret_cast<SnakeReport*>(bytes.data())); });
  std::memset(bytes.data() + offsetof(SnakeReport, points), 0, sizeof(float*));
  return {bytes, points};
}

TEST(PreparedImage, ReportsOfEveryVersionAreWrittenAsTheWholeCallWritesThem) {
  const Call call = diskScene();
  const ImageHandle handle = prepare(call);
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  for (const size_t size : {SNAKE_REPORT_SIZE_0_1, SNAKE_REPORT_SIZE_0_1 - 1,
                            SNAKE_REPORT_SIZE_0_2, SNAKE_REPORT_SIZE_0_2 - 1,
                            sizeof(SnakeReport) + 64}) {
    SCOPED_TRACE("report of " + std::to_string(size) + " bytes");
    std::vector<int32_t> wholeResult(call.resultSize(), kDirty), handleResult = wholeResult;
    const auto whole = reportOfSize(static_cast<uint32_t>(size), [&](SnakeReport* report) {
      library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                     call.seedCount(), wholeResult.data(), call.spacing,
                                     call.pressure, &fast, report);
    });
    const auto onTheHandle = reportOfSize(static_cast<uint32_t>(size), [&](SnakeReport* report) {
      library().snakeImageSegment(handle.get(), call.seedData(), call.seedCount(),
                                  handleResult.data(), call.spacing, call.pressure, &fast, report);
    });
    EXPECT_TRUE(onTheHandle.first == whole.first) << "the report's bytes";
    EXPECT_TRUE(onTheHandle.second == whole.second) << "the points";
    EXPECT_TRUE(handleResult == wholeResult);
    // A report too small for the first version is not written, and the call refused.
    const bool written = size >= SNAKE_REPORT_SIZE_0_1;
    SnakeReport seen;
    std::memcpy(&seen, whole.first.data(), sizeof seen);
    EXPECT_EQ(seen.stop == -7, !written);
    EXPECT_EQ(std::count(wholeResult.begin(), wholeResult.end(), 255) > 0, written);
  }
}

// A report whose every field holds something else than a call writes.
SnakeReport untouchedReport(std::vector<float>& points) {
  SnakeReport report{};
  report.structSize = sizeof report;
  report.stop = report.refusal = -7;
  report.steps = report.startPointCount = report.pointCount = 9;
  report.pointCapacity = 5;
  report.points = points.data();
  report.edgeStrength = 5.0;
  return report;
}

TEST(ImageCreate, RefusesNoImageAndSizesOutsideTheLimits) {
  struct Case {
    int32_t rows, cols;
    bool noImage;
    int refusal;
  };
  // 46341^2 and 65536 * 32768 are the first products past the pixel limit.
  const std::vector<Case> cases = {
      {40, 50, true, SNAKE_REFUSAL_NULL_POINTER}, {0, 0, true, SNAKE_REFUSAL_NULL_POINTER},
      {0, 8, false, SNAKE_REFUSAL_IMAGE_SIZE},    {8, 0, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {-1, 8, false, SNAKE_REFUSAL_IMAGE_SIZE},   {8, INT_MIN, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {INT_MIN, INT_MIN, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {INT_MAX, INT_MAX, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {46341, 46341, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {65536, 32768, false, SNAKE_REFUSAL_IMAGE_SIZE}};
  // One value: a create that read the image before refusing would read beyond it.
  const std::vector<int32_t> oneValue = {7};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) +
                 (c.noImage ? ", no image" : ""));
    const int32_t* image = c.noImage ? nullptr : oneValue.data();
    std::vector<float> points(10, -1.0f);
    SnakeReport report = untouchedReport(points);
    SnakeImage* handle = nullptr;
    const std::string out = captureStandardOutput(
        [&] { handle = library().snakeImageCreate(image, c.rows, c.cols, &report); });
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(report.stop, SNAKE_STOP_REFUSED);
    EXPECT_EQ(report.refusal, c.refusal);
    EXPECT_EQ(report.steps, 0);
    EXPECT_EQ(report.startPointCount, 0);
    EXPECT_EQ(report.pointCount, 0);
    EXPECT_EQ(report.pointCapacity, 5);
    EXPECT_EQ(report.points, points.data());
    EXPECT_EQ(points, std::vector<float>(10, -1.0f));
    EXPECT_EQ(library().snakeImageCreate(image, c.rows, c.cols, nullptr), nullptr);
    // A report too small for the first version is not written.
    SnakeReport small = untouchedReport(points);
    small.structSize = SNAKE_REPORT_SIZE_0_1 - 1;
    EXPECT_EQ(library().snakeImageCreate(image, c.rows, c.cols, &small), nullptr);
    EXPECT_EQ(small.stop, -7);
  }
}

TEST(ImageCreate, APreparedImageIsReportedSettledWithNothingCounted) {
  const Call call = diskScene();
  std::vector<float> points(10, -1.0f);
  SnakeReport report = untouchedReport(points);
  ImageHandle handle(nullptr, library().snakeImageFree);
  const std::string out = captureStandardOutput([&] { handle = prepare(call, &report); });
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(report.stop, SNAKE_STOP_SETTLED);
  EXPECT_EQ(report.refusal, SNAKE_REFUSAL_NONE);
  EXPECT_EQ(report.steps, 0);
  EXPECT_EQ(report.startPointCount, 0);
  EXPECT_EQ(report.pointCount, 0);
  EXPECT_EQ(report.pointCapacity, 5);
  EXPECT_EQ(points, std::vector<float>(10, -1.0f));
}

// 19 bytes a pixel, and the region force's texture feature once a segmentation in the
// region mode has asked for it: 20.
TEST(ImageBytes, NineteenBytesAPixelTwentyWithTheRegionForceAndNothingForNoImage) {
  for (const auto& [rows, cols] : std::vector<std::pair<int32_t, int32_t>>{
           {1, 1}, {1, 37}, {29, 1}, {2, 2}, {7, 13}, {40, 50}, {240, 320}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    Call call;
    call.rows = rows, call.cols = cols;
    call.image.assign(static_cast<size_t>(rows) * cols, 90);
    const ImageHandle handle = prepare(call);
    ASSERT_NE(handle, nullptr);
    const size_t pixels = static_cast<size_t>(rows) * cols;
    EXPECT_EQ(library().snakeImageBytes(handle.get()), pixels * 19);
    SnakeOptions classic = SNAKE_OPTIONS_FAST, region = SNAKE_OPTIONS_FAST;
    region.mode = SNAKE_MODE_REGION;
    const int32_t seeds[] = {0, 0, cols - 1, 0, cols - 1, rows - 1, 0, rows - 1};
    library().snakeImageSegment(handle.get(), seeds, 4, nullptr, 1, 0.0, &classic, nullptr);
    EXPECT_EQ(library().snakeImageBytes(handle.get()), pixels * 19) << "classic asks for no grain";
    SnakeReport report{};
    report.structSize = sizeof report;
    library().snakeImageSegment(handle.get(), seeds, 4, nullptr, 1, 0.0, &region, &report);
    // The seeds of the smallest images are refused before any feature is asked for.
    EXPECT_EQ(library().snakeImageBytes(handle.get()),
              pixels * (report.stop == SNAKE_STOP_REFUSED ? 19 : 20));
  }
  EXPECT_EQ(library().snakeImageBytes(nullptr), 0u);
  library().snakeImageFree(nullptr);
}

// The address space this process has mapped, in bytes.
size_t mappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// In a process of its own whose address space is capped far below what preparing a
// 4096 x 4096 image needs (20 bytes a pixel, 320 MiB): the create fails, reports it and
// returns NULL, and a segmentation that runs out of memory reports it too.
void prepareBeyondTheMemory() {
  Call call;
  call.rows = call.cols = 4096;
  call.image.assign(static_cast<size_t>(call.rows) * call.cols, 60);
  std::vector<int32_t> result(call.resultSize(), kDirty);
  // OpenCV's worker threads are started first, as any earlier call of the host starts
  // them: a thread that its pool cannot start under the cap ends the process inside
  // the pool, not in the library, where nothing can report it.
  std::vector<int32_t> small(256 * 256, 60);
  library().snakeImageFree(library().snakeImageCreate(small.data(), 256, 256, nullptr));
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = mappedBytes() + (96u << 20);
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::exit(2);
  SnakeReport report{};
  report.structSize = sizeof report;
  SnakeImage* handle = library().snakeImageCreate(call.imageData(), call.rows, call.cols, &report);
  if (handle != nullptr || report.stop != SNAKE_STOP_FAILED) std::exit(3);
  call.seeds = {0, 0, 4000, 0, 4000, 4000};
  call.spacing = 4;
  const SnakeOptions fast = SNAKE_OPTIONS_FAST;
  library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                 call.seedCount(), result.data(), call.spacing, call.pressure,
                                 &fast, &report);
  if (report.stop != SNAKE_STOP_FAILED) std::exit(4);
  if (std::count(result.begin(), result.end(), 0) != static_cast<ptrdiff_t>(result.size())) std::exit(5);
  std::exit(0);
}

TEST(ImageCreate, MemoryThatRunsOutIsReportedAsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(prepareBeyondTheMemory(), testing::ExitedWithCode(0), "");
}

}  // namespace
