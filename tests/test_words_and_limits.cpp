// What libsnake.so says about itself: the words of its stops and refusals, the dry run
// of its limits (snakeCheckArguments) against what a call decides, and its version.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "library_host.h"

namespace {

// One row of the table: the texts expected for one stop code. An empty line means the stop prints
// nothing of its own, and advised says only whether advice exists, not how it is worded.
struct StopWords {
  int32_t stop;
  std::string name, line;
  bool advised;
};

TEST(Words, EveryStopHasItsNameLineAndAdvice) {
  // The rows after SNAKE_STOP_FAILED are codes that name no stop. They must still give "unknown"
  // and empty strings, because callers may pass on a number they do not recognise.
  const std::vector<StopWords> table = {
      {SNAKE_STOP_SETTLED, "settled", "", false},
      {SNAKE_STOP_STEP_LIMIT, "step limit", "", false},
      {SNAKE_STOP_EXCEEDED, "exceeded", "exceeded 5*initialSnakePoints", true},
      {SNAKE_STOP_COLLAPSED, "collapsed", "the contour collapsed to itself", true},
      {SNAKE_STOP_CANCELLED, "cancelled", "", false},
      {SNAKE_STOP_REFUSED, "refused", "", false},
      {SNAKE_STOP_FAILED, "failed", "", true},
      {-1, "unknown", "", false},
      {7, "unknown", "", false},
      {INT_MIN, "unknown", "", false},
      {INT_MAX, "unknown", "", false}};
  const EntryPoints& lib = library();
  for (const StopWords& w : table) {
    SCOPED_TRACE(w.stop);
    EXPECT_EQ(lib.snakeStopName(w.stop), w.name);
    EXPECT_EQ(lib.snakeStopLine(w.stop), w.line);
    // Building a std::string from the result needs a non-null pointer, so a stop without advice
    // has to return an empty text rather than null.
    const std::string advice = lib.snakeStopAdvice(w.stop);
    EXPECT_EQ(!advice.empty(), w.advised) << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos);
    // The library's own texts, the same at every call.
    EXPECT_EQ(lib.snakeStopName(w.stop), lib.snakeStopName(w.stop));
    // With C strings on both sides EXPECT_EQ compares addresses, not characters, so this holds
    // only if repeated calls return the same storage.
    EXPECT_EQ(lib.snakeStopAdvice(w.stop), lib.snakeStopAdvice(w.stop));
  }
}

// Runs three scenes with both solvers and compares the captured output with "a1" followed by the
// line that snakeStopLine gives for the reported stop. A stop with an empty line must leave the
// output at "a1\n", without a blank second line.
TEST(Words, TheStopLineIsWhatTheCallWrites) {
  Call grows = diskScene(), collapses = diskScene(), settles = diskScene();
  grows.pressure = -3;
  collapses.pressure = -1;
  std::set<int32_t> stops;
  for (const Call& call : {grows, collapses, settles}) {
    for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
      SnakeOptions loud = SNAKE_OPTIONS_FAST;
      loud.solver = solver;
      // The output is what is compared here, so the call must not be quiet.
      loud.quiet = 0;
      SnakeReport report{};
      report.structSize = sizeof report;
      std::vector<int32_t> result(call.resultSize());
      const std::string out = captureStandardOutput([&] {
        library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                       call.seedCount(), result.data(), call.spacing,
                                       call.pressure, &loud, &report);
      });
      const std::string line = library().snakeStopLine(report.stop);
      EXPECT_EQ(out, "a1\n" + (line.empty() ? "" : line + "\n"));
      stops.insert(report.stop);
    }
    // mainSnake itself, whose stop is the SVD solver's.
    std::vector<int32_t> result(call.resultSize());
    const std::string out = run(library().mainSnake, call, result);
    // mainSnake hands back no report, so the same call is repeated through mainSnakeWithOptions
    // with the default options to learn its stop. The output of the repeat is captured only to
    // keep it off the console.
    SnakeReport report{};
    report.structSize = sizeof report;
    const SnakeOptions svd = SNAKE_OPTIONS_DEFAULT;
    captureStandardOutput([&] {
      library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                     call.seedCount(), result.data(), call.spacing,
                                     call.pressure, &svd, &report);
    });
    const std::string line = library().snakeStopLine(report.stop);
    EXPECT_EQ(out, "a1\n" + (line.empty() ? "" : line + "\n"));
  }
  // Guards the comparisons above: if a scene stopped for another reason, one of the printed lines
  // would go untested while the loop still passed.
  EXPECT_EQ(stops, (std::set<int32_t>{SNAKE_STOP_SETTLED, SNAKE_STOP_EXCEEDED, SNAKE_STOP_COLLAPSED}));
}

TEST(Words, EveryRefusalIsNamedInALineOfItsOwn) {
  EXPECT_STREQ(library().snakeRefusalName(SNAKE_REFUSAL_NONE), "");
  std::set<std::string> names;
  // Walks the refusal codes as consecutive integers, so a new code after
  // SNAKE_REFUSAL_CONTOUR_POINTS needs the loop's end and the count below moved with it.
  for (int32_t refusal = SNAKE_REFUSAL_OPTIONS; refusal <= SNAKE_REFUSAL_CONTOUR_POINTS; ++refusal) {
    SCOPED_TRACE(refusal);
    const std::string name = library().snakeRefusalName(refusal);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('\n'), std::string::npos);
    names.insert(name);
  }
  // The set drops duplicates, so two refusals sharing a name would make it too small. Equating its
  // size with the last code also requires the codes to start at 1.
  EXPECT_EQ(names.size(), static_cast<size_t>(SNAKE_REFUSAL_CONTOUR_POINTS)) << "each its own";
  // For codes that are no refusal only a non-null pointer is required; the text itself is left
  // open.
  for (const int32_t unknown : {SNAKE_FAILED, 11, INT_MIN}) {
    EXPECT_NE(library().snakeRefusalName(unknown), nullptr);
  }
}

TEST(Version, TheLoadedLibraryIsTheHeadersVersion) {
  EXPECT_EQ(library().snakeVersionNumber(), static_cast<uint32_t>(SNAKE_VERSION_NUMBER));
  const std::string version = std::to_string(SNAKE_VERSION_MAJOR) + "." +
                              std::to_string(SNAKE_VERSION_MINOR) + "." +
                              std::to_string(SNAKE_VERSION_PATCH);
  EXPECT_EQ(library().snakeVersionString(), version);
  // Two decimal digits each for minor and patch: 1.2.3 would give 10203.
  EXPECT_EQ(library().snakeVersionNumber(),
            static_cast<uint32_t>(SNAKE_VERSION_MAJOR * 10000 + SNAKE_VERSION_MINOR * 100 +
                                  SNAKE_VERSION_PATCH));
  const std::string info = library().snakeBuildInfo();
  // 9 is the length of "libsnake " with its space. Only the start of the build info is fixed; what
  // follows the version may vary.
  EXPECT_EQ(info.substr(0, 9 + version.size()), "libsnake " + version);
}

// Runs the dry run on a struct filled with 0xab, so a field the library leaves unwritten shows up
// as garbage instead of passing for zero. structSize is set after the fill, which would otherwise
// overwrite it. The seed count is a separate argument so that it can disagree with the seeds held
// by the call.
SnakeCheck check(const Call& call, int32_t seedCount, const SnakeOptions* options) {
  SnakeCheck c;
  std::memset(&c, 0xab, sizeof c);
  c.structSize = sizeof c;
  library().snakeCheckArguments(call.rows, call.cols, call.seedData(), seedCount, call.spacing,
                                call.pressure, options, &c);
  return c;
}

SnakeCheck check(const Call& call, const SnakeOptions* options) {
  return check(call, call.seedCount(), options);
}

// The limit depends on the solver; null options count as the SVD solver, matching mainSnake.
int32_t pointLimit(const SnakeOptions* options) {
  return options != nullptr && options->solver == SNAKE_SOLVER_BANDED
             ? SNAKE_MAX_BANDED_CONTOUR_POINTS
             : SNAKE_MAX_CONTOUR_POINTS;
}

// A call's arguments, how they are spoilt, and what the message must name.
struct Arguments {
  // Also the key by which argumentTable attaches the expected values, so it must stay in step with
  // the names compared there.
  std::string name;
  // Changes a fresh disk scene in place. The count is passed beside the call because a row may
  // need one that no seed list has, such as -1.
  std::function<void(Call&, int32_t& seedCount)> spoil;
  // Substrings the refusal message must contain. When empty, the message of a refused call need
  // only be non-empty.
  std::vector<std::string> named;
};

// The perimeter of the spoilt disk scene's seeds as the message gives it, in whole pixels.
std::string perimeterText(const Arguments& a) {
  Call call = diskScene();
  // Relies on the row's spoil function setting the count, as the rows taken from outOfLimitCalls
  // do. A row that leaves it alone would yield "0".
  int32_t count = 0;
  a.spoil(call, count);
  double perimeter = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The modulo joins the last seed to the first, so the closing side is counted too.
    const int32_t j = (i + 1) % count;
    // Converted to double before subtracting: between seeds at the integer limits the difference
    // reaches 4294967295, which overflows int32_t.
    const double dx = static_cast<double>(call.seeds[2 * j]) - call.seeds[2 * i];
    const double dy = static_cast<double>(call.seeds[2 * j + 1]) - call.seeds[2 * i + 1];
    perimeter += std::sqrt(dx * dx + dy * dy);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", perimeter);
  return text;
}

std::vector<Arguments> argumentTable() {
  std::vector<Arguments> table;
  for (const OutOfLimits& c : outOfLimitCalls()) {
    // The dry run takes no image, so it cannot agree with a call that is refused for lacking one.
    if (c.refusal == SNAKE_REFUSAL_NULL_POINTER && std::string(c.name) == "no image") continue;
    table.push_back({c.name, [spoil = c.spoil](Call& call, int32_t& count) {
                       spoil(call);
                       // Read again after spoiling, since the spoil function may have changed the
                       // number of seeds.
                       count = call.seedCount();
                     }, {}});
  }
  const auto sized = [](int32_t rows, int32_t cols) {
    return [rows, cols](Call& c, int32_t&) {
      c.rows = rows, c.cols = cols;
      c.image.assign(1, 0);  // read by nothing: the size is refused first
    };
  };
  table.push_back({"0 x 8 pixels", sized(0, 8), {"0 x 8"}});
  table.push_back({"-3 x 8 pixels", sized(-3, 8), {"-3 x 8"}});
  // 46341 squared is 2147488281, just above the int32_t maximum of 2147483647, so a product taken
  // in 32 bits would overflow instead of being found too large.
  table.push_back({"46341 x 46341 pixels", sized(46341, 46341), {"46341 x 46341"}});
  table.push_back({"seed count -1", [](Call&, int32_t& n) { n = -1; }, {"-1"}});
  table.push_back({"seeds outside the image",
                   [](Call& c, int32_t&) { c.seeds = {-30, -30, 90, -20, 100, 80, -25, 70}; },
                   {}});
  table.push_back({"two seeds", [](Call& c, int32_t& n) { c.seeds = {5, 5, 30, 30}, n = 2; }, {}});
  table.push_back({"spacing 7", [](Call& c, int32_t&) { c.spacing = 7; }, {}});
  // The names of the values in the table's refusals.
  for (Arguments& a : table) {
    // Matched by name, and a name that matches no row is passed over silently: renaming a row
    // drops its value check without failing the test.
    if (a.name == "one seed") a.named = {"1"};
    if (a.name == "equal first two seeds") a.named = {"(44, 20)"};
    if (a.name == "spacing 0") a.named = {"0"};
    if (a.name == "negative spacing") a.named = {"-4"};
    if (a.name == "pressure NaN") a.named = {"nan"};
    if (a.name == "pressure +inf") a.named = {"inf"};
    if (a.name == "pressure -inf") a.named = {"-inf"};
    if (a.name == "pressure beyond the float range") a.named = {"1e+300"};
    if (a.name == "seeds at the integer limits") a.named = {perimeterText(a), "1048576"};
    if (a.name == "polygon shorter than half a step") a.named = {"2.0", "spacing 10"};
  }
  return table;
}

bool validSize(const Call& call) {
  // The product is formed in 64 bits because the table holds sizes whose product does not fit in
  // 32.
  return call.rows >= 1 && call.cols >= 1 &&
         int64_t{call.rows} * call.cols <= static_cast<int64_t>(SNAKE_MAX_PIXELS);
}

// Makes the real call and returns its report, the reference that the dry run is measured against.
// What the call prints is captured and dropped.
SnakeReport wholeCallReport(const Call& call, int32_t seedCount, const SnakeOptions* options) {
  SnakeReport report{};
  report.structSize = sizeof report;
  // A call of a size outside the limits is refused before it touches the result.
  std::vector<int32_t> result(validSize(call) ? call.resultSize() : 1);
  captureStandardOutput([&] {
    library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                   seedCount, result.data(), call.spacing, call.pressure, options,
                                   &report);
  });
  return report;
}

// Puts each row of the argument table through the real call and the dry run under three option
// sets, and requires the same refusal from both. The remaining checks tie the other fields of
// SnakeCheck to that refusal.
TEST(CheckArguments, DecidesAsTheCallDecides) {
  // banded keeps the solver that SNAKE_OPTIONS_FAST carries, and the message check below expects
  // that to be the banded one.
  SnakeOptions svd = SNAKE_OPTIONS_FAST, banded = SNAKE_OPTIONS_FAST, unreadable = SNAKE_OPTIONS_FAST;
  svd.solver = SNAKE_SOLVER_SVD;
  // One byte less than the smallest options struct the library accepts.
  unreadable.structSize = SNAKE_OPTIONS_SIZE_0_1 - 1;
  const std::vector<std::pair<const char*, const SnakeOptions*>> optionSets = {
      {"svd", &svd}, {"banded", &banded}, {"unreadable options", &unreadable}};
  for (const Arguments& a : argumentTable()) {
    SCOPED_TRACE(a.name);
    Call call = diskScene();
    int32_t seedCount = call.seedCount();
    a.spoil(call, seedCount);
    for (const auto& [optionsName, options] : optionSets) {
      SCOPED_TRACE(optionsName);
      const SnakeReport report = wholeCallReport(call, seedCount, options);
      const SnakeCheck c = check(call, seedCount, options);
      EXPECT_EQ(c.refusal, report.refusal);
      const std::string message = c.message;
      // Strictly less, because the terminating zero has to fit in the array as well.
      EXPECT_LT(message.size(), sizeof c.message);
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      // Here the options themselves are refused, so the message is the bare refusal name and the
      // row's own values do not apply, even where its arguments are also out of limits.
      if (options == &unreadable) {
        EXPECT_EQ(message, library().snakeRefusalName(SNAKE_REFUSAL_OPTIONS));
        continue;
      }
      if (c.refusal == SNAKE_REFUSAL_NONE) {
        EXPECT_EQ(c.startPointCount, report.startPointCount);
        EXPECT_GT(c.startPointCount, 0);
        EXPECT_EQ(message, "");
      } else {
        EXPECT_FALSE(message.empty());
        for (const std::string& value : a.named) {
          EXPECT_NE(message.find(value), std::string::npos) << "\"" << message << "\" names " << value;
        }
      }
      // The one refusal that still reports a point count, along with a larger spacing to try. Its
      // message must give the count, the limit, that spacing and the solver's name.
      if (c.refusal == SNAKE_REFUSAL_CONTOUR_POINTS) {
        EXPECT_GT(c.startPointCount, pointLimit(options));
        EXPECT_GT(c.fittingSpacing, call.spacing);
        for (const std::string& value :
             {std::to_string(c.startPointCount), std::to_string(pointLimit(options)),
              std::to_string(c.fittingSpacing), std::string(options == &svd ? "svd" : "banded")}) {
          EXPECT_NE(message.find(value), std::string::npos) << message << " names " << value;
        }
      } else {
        EXPECT_EQ(c.fittingSpacing, 0);
      }
      // The other refusals must write a zero count; the 0xab fill in check makes a skipped write
      // visible.
      if (c.refusal != SNAKE_REFUSAL_NONE && c.refusal != SNAKE_REFUSAL_CONTOUR_POINTS) {
        EXPECT_EQ(c.startPointCount, 0);
      }
    }
  }
}

TEST(CheckArguments, NoOptionsAreMainSnakesAndNoImageIsNeeded) {
  SnakeOptions svd = SNAKE_OPTIONS_FAST;
  svd.solver = SNAKE_SOLVER_SVD;
  Call call = diskScene();
  call.seeds = {0, 0, 300, 0, 300, 300, 0, 300};
  call.spacing = 1;
  // About 1200 start points: beyond the SVD solver's limit, which is mainSnake's.
  const SnakeCheck withoutOptions = check(call, nullptr), onSvd = check(call, &svd);
  EXPECT_EQ(withoutOptions.refusal, SNAKE_REFUSAL_CONTOUR_POINTS);
  EXPECT_EQ(withoutOptions.startPointCount, onSvd.startPointCount);
  EXPECT_EQ(withoutOptions.fittingSpacing, onSvd.fittingSpacing);
  EXPECT_STREQ(withoutOptions.message, onSvd.message);

  const Call disk = diskScene();
  Call noImage = disk;
  noImage.image.clear();
  // The image is cleared but the call is otherwise valid, so acceptance shows that the dry run
  // does not need the pixels. The point count is then compared with a real call that has its
  // image.
  const SnakeCheck accepted = check(noImage, nullptr);
  EXPECT_EQ(accepted.refusal, SNAKE_REFUSAL_NONE);
  EXPECT_EQ(accepted.startPointCount, wholeCallReport(disk, disk.seedCount(), &svd).startPointCount);
  noImage.seeds.clear();
  // The count is given by hand because the seed list is now empty: a positive count with no seeds
  // behind it must be refused as a null pointer.
  EXPECT_EQ(check(noImage, 8, nullptr).refusal, SNAKE_REFUSAL_NULL_POINTER);
}

// The smallest spacing above the given one whose start contour fits, found by asking
// for each spacing in turn.
int32_t smallestFittingSpacing(Call call, const SnakeOptions* options) {
  // The call is a copy, so the caller's spacing is untouched. The loop ends only at an accepted
  // spacing, so it is meant for calls refused for too many points alone.
  for (++call.spacing;; ++call.spacing) {
    if (check(call, options).refusal == SNAKE_REFUSAL_NONE) return call.spacing;
  }
}

TEST(CheckArguments, TheFittingSpacingIsTheSmallestThatFits) {
  SnakeOptions svd = SNAKE_OPTIONS_FAST, banded = SNAKE_OPTIONS_FAST;
  svd.solver = SNAKE_SOLVER_SVD;
  struct Case {
    std::string name;
    std::vector<int32_t> seeds;
    int32_t spacing;
    const SnakeOptions* options;
  };
  // The point count is roughly the perimeter divided by the spacing: the square of side 500 has
  // about 2000 points at spacing 1, and the one of side 100000 about 200000 at spacing 2.
  std::vector<Case> cases = {
      {"square of side 500, svd", {0, 0, 500, 0, 500, 500, 0, 500}, 1, &svd},
      {"square of side 500, no options", {0, 0, 500, 0, 500, 500, 0, 500}, 1, nullptr},
      {"square of side 300, svd", {0, 0, 300, 0, 300, 300, 0, 300}, 1, &svd},
      {"triangle, svd", {10, 10, 1500, 40, 700, 900}, 1, &svd},
      {"square of side 100000, banded", {0, 0, 100000, 0, 100000, 100000, 0, 100000}, 2, &banded},
      {"square of side 50001, banded", {0, 0, 50001, 0, 50001, 50001, 0, 50001}, 1, &banded}};
  // The fixed seed gives the same polygons on every run, so a failing case can be repeated by its
  // name.
  cv::RNG rng(21);
  for (int i = 0; i < 20; ++i) {
    // Spacings cycle through 1 to 3 and corner counts through 3 to 7, so polygon 7 has spacing 2
    // and 5 corners.
    Case c{"random polygon " + std::to_string(i), {}, 1 + i % 3, &svd};
    const int corners = 3 + i % 5;
    for (int k = 0; k < corners; ++k) {
      c.seeds.insert(c.seeds.end(), {rng.uniform(-2000, 4000), rng.uniform(-2000, 4000)});
    }
    cases.push_back(c);
  }
  int refusedCases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = diskScene();
    call.seeds = c.seeds;
    call.spacing = c.spacing;
    const SnakeCheck refused = check(call, c.options);
    // A random polygon may fit at its own spacing and then has no fitting spacing to test. Such
    // cases are skipped, and the count at the end keeps the test from passing with too few
    // refusals.
    if (refused.refusal != SNAKE_REFUSAL_CONTOUR_POINTS) continue;
    ++refusedCases;
    const int32_t fitting = refused.fittingSpacing;
    // Compares the library's answer with a plain search through the dry run, then tests both sides
    // of the boundary: if 4 is the fitting spacing, 4 must be accepted and 3 refused.
    EXPECT_EQ(fitting, smallestFittingSpacing(call, c.options));
    call.spacing = fitting;
    const SnakeCheck accepted = check(call, c.options);
    EXPECT_EQ(accepted.refusal, SNAKE_REFUSAL_NONE) << "at spacing " << fitting;
    EXPECT_LE(accepted.startPointCount, pointLimit(c.options));
    call.spacing = fitting - 1;
    EXPECT_EQ(check(call, c.options).refusal, SNAKE_REFUSAL_CONTOUR_POINTS)
        << "at spacing " << fitting - 1 << ", one below the fitting spacing";
  }
  EXPECT_GE(refusedCases, 12);
}

TEST(CheckArguments, AStructTooSmallIsNotWrittenAndOneLargerOnlyAsFarAsOurs) {
  const Call call = diskScene();
  // Stands for the struct of a caller built with more fields than this library knows: its own
  // fields first, then 32 bytes that must stay untouched.
  struct Larger {
    SnakeCheck known;
    unsigned char later[32];
  };
  Larger given;
  // The whole object is filled, padding included, since it is compared by memcmp with a second one
  // filled the same way.
  std::memset(&given, 0xab, sizeof given);
  given.known.structSize = SNAKE_CHECK_SIZE_0_2 - 1;
  // Asks with spacing 0, so a written check has a known refusal and message. The struct size is
  // whatever given holds at the time of the call.
  const auto ask = [&] {
    library().snakeCheckArguments(call.rows, call.cols, call.seedData(), call.seedCount(), 0,
                                  call.pressure, nullptr, &given.known);
  };
  ask();
  Larger expected;
  std::memset(&expected, 0xab, sizeof expected);
  expected.known.structSize = SNAKE_CHECK_SIZE_0_2 - 1;
  EXPECT_EQ(std::memcmp(&given, &expected, sizeof given), 0) << "a check too small was written";

  // Now larger than SnakeCheck: the known fields must be filled in, while the bytes after them
  // keep their 0xab.
  given.known.structSize = sizeof given;
  ask();
  EXPECT_EQ(given.known.refusal, SNAKE_REFUSAL_SPACING);
  EXPECT_EQ(given.known.startPointCount, 0);
  EXPECT_EQ(given.known.fittingSpacing, 0);
  EXPECT_EQ(std::string(given.known.message), "spacing must be at least 1, not 0");
  EXPECT_EQ(std::memcmp(given.later, expected.later, sizeof given.later), 0)
      << "written beyond this version's fields";
  // A null check has nothing to compare afterwards; the test requires only that the call returns.
  library().snakeCheckArguments(call.rows, call.cols, call.seedData(), call.seedCount(),
                                call.spacing, call.pressure, nullptr, nullptr);
}

}  // namespace
