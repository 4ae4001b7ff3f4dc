/*
 * Tells a caller whether a segmentation's arguments would be refused, and why, without needing the
 * image. The entry point works on a local copy of the caller's check: it reads the options for the
 * solver, tests the arguments, and words a refusal with the values behind it. The start contour is
 * built only after the seeds pass their own limits, and a wider spacing is searched for only when
 * that contour has too many points.
 */
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "entry/call.h"
#include "entry/import.h"
#include "entry/limits.h"
#include "entry/versioned.h"
#include "snake.h"

namespace {

// Builds the whole start contour and counts its rows, so the answer is exact rather than
// estimated; the seeds must already have passed seedRefusal.
int startPointCount(const int32_t* seeds, int32_t seedCount, int32_t spacing, int32_t rows,
                    int32_t cols) {
  return seedContour(importSeeds(seeds, seedCount), spacing, rows, cols).startContour.rows;
}

// The smallest spacing above `spacing` whose start contour has at most `limit` points.
// The point count falls as the spacing grows (about the perimeter over the spacing),
// so the search starts near the answer and walks to it from either side.
int fittingSpacing(const int32_t* seeds, int32_t seedCount, int32_t spacing, int points,
                   int limit, int32_t rows, int32_t cols) {
  const auto fits = [&](int64_t wider) {
    return startPointCount(seeds, seedCount, static_cast<int32_t>(wider), rows, cols) <= limit;
  };
  // With 1000 points at spacing 3 and a limit of 400 the search starts at ceil(3000 / 400) = 8.
  // The 64-bit type keeps spacing + 1 from overflowing at INT32_MAX.
  int64_t wider = std::max<int64_t>(
      int64_t{spacing} + 1, static_cast<int64_t>(std::ceil(double(points) * spacing / limit)));
  while (wider < INT32_MAX && !fits(wider)) ++wider;
  while (wider - 1 > spacing && fits(wider - 1)) --wider;
  return static_cast<int>(std::min<int64_t>(wider, INT32_MAX));
}

// Filled by position in snakeCheckArguments, so the field order matters; the seeds stay the
// caller's memory.
struct Arguments {
  int32_t rows, cols;
  const int32_t* seeds;
  int32_t seedCount, spacing;
  double pressure;
  Solver solver;
};

const char* solverName(Solver solver) { return solver == Solver::Banded ? "banded" : "svd"; }

// Cuts a message too long for the buffer and still ends it with a zero; sizeof gives the full size
// because message is an array.
void say(SnakeCheck& check, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(check.message, sizeof check.message, format, values);
  va_end(values);
}

// The refusal's line with the arguments' own values.
void describe(const Arguments& a, SnakeCheck& check) {
  // The guard is needed because this also runs for null seeds and for too few of them.
  const double perimeter =
      a.seeds != nullptr && a.seedCount >= 2 ? seedPolygonPerimeter(a.seeds, a.seedCount) : 0.0;
  switch (check.refusal) {
    case SNAKE_REFUSAL_IMAGE_SIZE:
      return say(check, "the image of %d x %d pixels is outside the library's limits: at least 1 "
                 "x 1, at most %lld pixels", a.rows, a.cols, static_cast<long long>(SNAKE_MAX_PIXELS));
    case SNAKE_REFUSAL_SEED_COUNT:
      return say(check, "the seed polygon needs at least 2 seeds, not %d (give 3 or more around "
                 "the object)", a.seedCount);
    case SNAKE_REFUSAL_EQUAL_FIRST_SEEDS:
      return say(check, "the first two seeds must differ, both are (%d, %d)", a.seeds[0], a.seeds[1]);
    case SNAKE_REFUSAL_SPACING:
      return say(check, "spacing must be at least 1, not %d", a.spacing);
    case SNAKE_REFUSAL_PRESSURE:
      return say(check, "pressure must be finite and at most %.7g in size, not %g", double{FLT_MAX},
                 a.pressure);
    case SNAKE_REFUSAL_SEED_PERIMETER:
      return say(check, "the seed polygon is %.0f pixels long, more than the library's limit of "
                 "%.0f", perimeter, SNAKE_MAX_SEED_PERIMETER);
    case SNAKE_REFUSAL_CONTOUR_TOO_SHORT:
      return say(check, "the seed polygon is %.1f pixels long, too short to keep a contour point "
                 "at spacing %d (it needs %d)", perimeter, a.spacing, a.spacing / 2);
    case SNAKE_REFUSAL_CONTOUR_POINTS:
      return say(check, "the seed polygon makes a start contour of %d points at spacing %d, more "
                 "than the %s solver's limit of %d; use a spacing of at least %d",
                 check.startPointCount, a.spacing, solverName(a.solver),
                 contourPointLimit(a.solver), check.fittingSpacing);
  }
  say(check, "%s", snakeRefusalName(check.refusal));
}

void checkArguments(const Arguments& a, SnakeCheck& check) {
  if (a.seeds == nullptr) {
    check.refusal = SNAKE_REFUSAL_NULL_POINTER;
  } else if (const int sized = imageSizeRefusal(a.rows, a.cols)) {
    check.refusal = sized;
  } else if (const int seeded = seedRefusal(a.seeds, a.seedCount, a.spacing, a.pressure)) {
    check.refusal = seeded;
  } else {
    // By now spacing is at least 1 and the perimeter is bounded, which bounds the work of
    // resampling.
    check.startPointCount = startPointCount(a.seeds, a.seedCount, a.spacing, a.rows, a.cols);
    const int limit = contourPointLimit(a.solver);
    // The limit itself is allowed: with a limit of 400, 400 points pass and 401 are refused.
    check.refusal = check.startPointCount < 1       ? SNAKE_REFUSAL_CONTOUR_TOO_SHORT
                    : check.startPointCount > limit ? SNAKE_REFUSAL_CONTOUR_POINTS
                                                    : SNAKE_REFUSAL_NONE;
    if (check.refusal == SNAKE_REFUSAL_CONTOUR_POINTS) {
      check.fittingSpacing = fittingSpacing(a.seeds, a.seedCount, a.spacing,
                                            check.startPointCount, limit, a.rows, a.cols);
    }
  }
  // Comes last, since the message quotes the point count and the fitting spacing set above.
  if (check.refusal != SNAKE_REFUSAL_NONE) describe(a, check);
}

}  // namespace

extern "C" SNAKE_API void snakeCheckArguments(int32_t rows, int32_t cols, const int32_t* seeds,
                                              int32_t seedCount, int32_t spacing, double pressure,
                                              const SnakeOptions* options, SnakeCheck* check) {
  // The size is tested before the struct is read further, and a smaller one is left unwritten.
  if (check == nullptr || check->structSize < SNAKE_CHECK_SIZE_0_2) return;
  SnakeCheck full = readVersioned(*check, kCheckFieldEnds);
  // Clears what the caller left in the output fields, so a path that sets only some of them
  // reports no stale values.
  full.refusal = SNAKE_REFUSAL_NONE;
  full.startPointCount = 0;
  full.fittingSpacing = 0;
  full.message[0] = '\0';
  try {
    PipelineSettings settings;
    bool quiet = false;
    if (!readOptions(options, settings, quiet)) {
      full.refusal = SNAKE_REFUSAL_OPTIONS;
      say(full, "%s", snakeRefusalName(full.refusal));
    } else {
      checkArguments({rows, cols, seeds, seedCount, spacing, pressure, settings.solver}, full);
    }
  } catch (...) {
    // No exception may cross the C boundary. A point count found before the throw stays in the
    // check.
    full.refusal = SNAKE_FAILED;
    say(full, "the arguments could not be checked (out of memory)");
  }
  writeVersioned(full, *check, kCheckFieldEnds);
}
