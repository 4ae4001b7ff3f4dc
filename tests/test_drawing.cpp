// The library's drawing and filling through libsnake.so: snakeDrawPolygon gives the
// result buffer's pixels for the library's own contours and the plain walk's pixels
// inside the mask for any polygon, however far outside its corners lie; snakeFillRegion
// gives what the outside cannot reach.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <set>
#include <utility>

#include "drawing_reference.h"
#include "library_host.h"
#include "realistic_images.h"
#include "scenes.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)
using Mask = std::vector<uint8_t>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Starts from an all-zero mask, so the nonzero pixels of the result are exactly what this one call
// marked. The points are x, y pairs, hence half the vector's size as the count. Rows are widened
// to size_t before the product, so a large mask size does not overflow int32_t.
Mask drawn(const std::vector<float>& points, int32_t rows, int32_t cols, uint8_t value = 255) {
  Mask mask(static_cast<size_t>(rows) * cols, 0);
  EXPECT_EQ(library().snakeDrawPolygon(points.data(), static_cast<int32_t>(points.size() / 2), rows,
                                       cols, mask.data(), value),
            SNAKE_REFUSAL_NONE);
  return mask;
}

// The counterpart of drawn() with the plain walk: same empty mask, same value 255, so the two
// results can be compared byte for byte.
Mask referenceDrawn(const std::vector<float>& points, int32_t rows, int32_t cols) {
  Mask mask(static_cast<size_t>(rows) * cols, 0);
  referenceDrawPolygon(points.data(), static_cast<int32_t>(points.size() / 2), rows, cols,
                       mask.data(), 255);
  return mask;
}

// Turns a mask into coordinates by undoing the row-by-row index: with 9 columns, index 20 is x =
// 20 % 9 = 2, y = 20 / 9 = 2. The value of a marked pixel is lost, so tests that care about values
// compare the masks themselves.
Pixels pixelsOf(const Mask& mask, int32_t cols) {
  Pixels pixels;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i] != 0) pixels.insert({static_cast<int>(i % cols), static_cast<int>(i / cols)});
  return pixels;
}

TEST(Drawing, WorkedExamples) {
  // Both walks of a two-point contour: out (0,0) (1,0) (2,0) (3,1), back (4,1) (3,1)
  // (2,1) (1,0).
  EXPECT_EQ(pixelsOf(drawn({0, 0, 4, 1}, 8, 8), 8),
            (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {2, 1}}));
  Pixels border;
  // Each i adds one pixel on all four sides, 20 insertions for i from 2 to 6. The four corners are
  // inserted twice and the set keeps one of each, which leaves the 16 asserted below.
  for (int i = 2; i <= 6; ++i) border.insert({{i, 2}, {i, 6}, {2, i}, {6, i}});
  ASSERT_EQ(border.size(), 16u);
  EXPECT_EQ(pixelsOf(drawn({2, 2, 6, 2, 6, 6, 2, 6}, 9, 9), 9), border);
  // A corner that is not a number leaves out the two sides it ends, so that a single
  // side is drawn on its own: its end is not marked, and a diagonal steps along y.
  EXPECT_EQ(pixelsOf(drawn({0, 0, 3, 3, kNaN, 0}, 6, 6), 6), (Pixels{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(pixelsOf(drawn({0, 0, 4, 1, kNaN, 0}, 6, 6), 6),
            (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 1}}));
  // 5.9 and 5.1 are both column 5; truncation is toward zero, so -0.9 is column 0.
  EXPECT_EQ(drawn({5.9f, 1, 5.1f, 6, kNaN, 0}, 8, 8), drawn({5, 1, 5, 6, kNaN, 0}, 8, 8));
  EXPECT_EQ(pixelsOf(drawn({-0.9f, 2, -0.9f, 5, kNaN, 0}, 8, 8), 8),
            (Pixels{{0, 2}, {0, 3}, {0, 4}}));
  // One point, or all points on one pixel, mark nothing.
  EXPECT_EQ(pixelsOf(drawn({3, 3}, 8, 8), 8), Pixels{});
  EXPECT_EQ(pixelsOf(drawn({3, 3, 3.5f, 3.9f, 3, 3}, 8, 8), 8), Pixels{});
}

TEST(Drawing, SetsTheValueOnTheContourAndNothingElse) {
  Mask mask(8 * 9);
  // Every fifth byte is zero and the others hold their own index, at most 71, so a stray write to
  // nearly any pixel changes the mask, on zero and nonzero background alike.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i % 5 ? i : 0);
  Mask expected = mask;
  const std::vector<float> square = {2, 2, 6, 2, 6, 6, 2, 6};
  // The positions come from a separate drawing into an empty mask. This test therefore pins the
  // value written and the untouched rest, and leaves the choice of pixels to the worked examples.
  for (const auto& [x, y] : pixelsOf(drawn(square, 8, 9), 9)) expected[y * 9 + x] = 7;
  EXPECT_EQ(library().snakeDrawPolygon(square.data(), 4, 8, 9, mask.data(), 7), SNAKE_REFUSAL_NONE);
  EXPECT_EQ(mask, expected);
}

// Final contours of the library, with the result buffers they were drawn into.
struct Drawn {
  std::string name;
  int32_t rows, cols;
  // x, y pairs as the library reported them, not yet truncated to pixels.
  std::vector<float> points;
  Mask contour;  // the result buffer's contour pixels, row by row
};

// Runs eight scenes with both solvers, so sixteen contours come back. The scenes cover growth,
// collapse, inflation from inside and a realistic image, which end in contours of very different
// shape and length.
std::vector<Drawn> finalContours() {
  std::vector<std::pair<std::string, Call>> calls;
  Call disk = diskScene();
  calls.push_back({"disk", disk});
  // The list holds copies, so changing the disk here leaves the entries already pushed as they
  // were. The changes add up: the last variant has both pressure 0 and spacing 1.
  disk.pressure = -3;
  calls.push_back({"disk grown too large", disk});
  disk.pressure = -1;
  calls.push_back({"disk collapsed", disk});
  disk.pressure = 0;
  disk.spacing = 1;
  calls.push_back({"disk, spacing 1", disk});
  const ::Scene sample = sampleScene();
  calls.push_back({"sample scene", sceneCall(sample.image, sample.seeds, 3, -0.3)});
  SceneSpec square;
  square.size = {90, 70};
  square.shape = Shape::RoundedSquare;
  square.centre = {45, 35};
  square.halfAxes = {25, 18};
  square.seedMargin = 8;
  const ::Scene rounded = makeScene(square);
  calls.push_back({"rounded square", sceneCall(rounded.image, rounded.seeds, 2, -0.2)});
  // These seeds lie well inside the square, which spans x from 20 to 70 and y from 17 to 53, and
  // the pressure is positive, so the contour approaches the edge from the other side.
  calls.push_back({"inflating from inside",
                   sceneCall(rounded.image, {{40, 30}, {50, 30}, {50, 40}, {40, 40}}, 2, 0.5)});
  const RealisticImage cells = cellsImage();
  calls.push_back({cells.name, sceneCall(cells.image, cells.seeds, 3, -0.2)});

  std::vector<Drawn> contours;
  for (const auto& [name, call] : calls) {
    for (const int32_t solver : {SNAKE_SOLVER_SVD, SNAKE_SOLVER_BANDED}) {
      SnakeOptions options = SNAKE_OPTIONS_FAST;
      options.solver = solver;
      std::vector<int32_t> result(call.resultSize());
      // Room for 65536 points of two floats each. The capacity handed over below is derived from
      // this size, so the two cannot drift apart.
      std::vector<float> points(1 << 17);
      SnakeReport report{};
      report.structSize = sizeof report;
      report.pointCapacity = static_cast<int32_t>(points.size() / 2);
      report.points = points.data();
      library().mainSnakeWithOptions(call.imageData(), call.rows, call.cols, call.seedData(),
                                     call.seedCount(), result.data(), call.spacing, call.pressure,
                                     &options, &report);
      // Cuts the buffer to the reported points. Without this the unused zeros at the end would be
      // drawn as further corners at (0, 0).
      points.resize(2 * static_cast<size_t>(report.pointCount));
      Mask contour(static_cast<size_t>(call.rows) * call.cols);
      // The result buffer runs column by column with three values a pixel, while a mask runs row
      // by row with one. The third value decides: with 10 rows, pixel x = 2, y = 1 is read at (2 *
      // 10 + 1) * 3 + 2 = 65. Any value but 255 counts as no contour.
      for (int32_t x = 0; x < call.cols; ++x)
        for (int32_t y = 0; y < call.rows; ++y)
          contour[static_cast<size_t>(y) * call.cols + x] =
              result[(static_cast<size_t>(x) * call.rows + y) * 3 + 2] == 255 ? 255 : 0;
      contours.push_back({name + (solver == SNAKE_SOLVER_SVD ? ", svd" : ", banded"), call.rows,
                          call.cols, points, contour});
    }
  }
  return contours;
}

// The contours are computed on first use and kept for the rest of the run, so the two tests that
// need them pay for the sixteen evolutions once, whichever runs first.
const std::vector<Drawn>& libraryContours() {
  static const std::vector<Drawn> contours = finalContours();
  return contours;
}

TEST(Drawing, TheLibrarysFinalContoursGiveTheResultBuffersPixels) {
  for (const Drawn& d : libraryContours()) {
    SCOPED_TRACE(d.name);
    // An empty contour draws nothing and would match a result buffer without contour pixels, so it
    // has to fail here instead of passing the comparisons.
    ASSERT_GT(d.points.size(), 0u);
    EXPECT_TRUE(drawn(d.points, d.rows, d.cols) == d.contour);
    EXPECT_TRUE(referenceDrawn(d.points, d.rows, d.cols) == d.contour);
  }
}

struct MaskSize {
  int32_t rows, cols;
};
// Includes a single pixel, a single row and a single column, where one axis has no room to step.
// Neither of the larger sizes with unequal sides would hide a swap of rows and columns.
const MaskSize kMaskSizes[] = {{1, 1}, {1, 17}, {13, 1}, {2, 3}, {16, 16}, {23, 37}};

// A coordinate a given distance from the mask: inside it, just outside, or far away.
float coordinate(cv::RNG& rng, int32_t size, int reach) {
  // Reaches 0 and 1 give fractions, so truncation is exercised near the edge; the farther two give
  // whole numbers. The last stays within about 100000 pixels, which the plain walk can still cover
  // step by step.
  switch (reach) {
    case 0: return rng.uniform(0.0f, static_cast<float>(size));
    case 1: return rng.uniform(-3.0f, size + 3.0f);
    case 2: return static_cast<float>(rng.uniform(-200, size + 200));
    default: return static_cast<float>(rng.uniform(-100000, size + 100000));
  }
}

TEST(Drawing, SidesOutsideTheMaskAreClippedToIt) {
  // A fixed seed gives the same polygons on every run, so the polygon number in a failure message
  // is enough to find the case again.
  cv::RNG rng(5);
  int compared = 0;
  for (const MaskSize size : kMaskSizes) {
    for (int polygon = 0; polygon < 150; ++polygon) {
      // Two to five corners. Two give a side walked out and back.
      const int corners = 2 + polygon % 4;
      std::vector<float> points;
      for (int k = 0; k < corners; ++k) {
        // Each coordinate draws its own reach, so one corner can be inside in x and far away in y,
        // and a side can have one end near the mask and the other far off.
        points.push_back(coordinate(rng, size.cols, rng.uniform(0, 4)));
        points.push_back(coordinate(rng, size.rows, rng.uniform(0, 4)));
      }
      const Mask expected = referenceDrawn(points, size.rows, size.cols);
      ASSERT_TRUE(drawn(points, size.rows, size.cols) == expected)
          << size.rows << " x " << size.cols << ", polygon " << polygon;
      ++compared;
    }
  }
  // Six mask sizes times 150 polygons. The count shows that the loops ran in full and compared
  // something.
  EXPECT_EQ(compared, 900);
}

// How many times the walk of a side has stepped its minor axis after k steps: the
// pixel nearest the true line, halves towards the start. Evaluated at one step, where
// the plain walk needs all the steps before it.
int64_t minorSteps(int64_t k, int64_t runA, int64_t runB) {
  // With runs of 4 and 1 the quotients are 3/8, 5/8, 7/8 and 9/8, so the minor axis steps at k = 3
  // only. At k = 2 the line is exactly halfway, and the -1 keeps it at 0. The product needs 128
  // bits: k and runB can both come near 2^32, and twice their product passes 2^64. runA must not
  // be 0.
  const __int128 n = __int128{2} * k * runB + runA - 1, d = __int128{2} * runA;
  return static_cast<int64_t>(n / d);
}

// The pixels of a side that lie in the mask, found from the steps whose major
// coordinate lies in it.
void nearestSidePixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t rows, int32_t cols,
                       Mask& mask) {
  // The axis with the longer run is the major one, and a tie goes to y. From here on a is the
  // major and b the minor coordinate, which lets one loop serve both directions.
  const bool alongY = std::llabs(y1 - y0) >= std::llabs(x1 - x0);
  const int64_t a0 = alongY ? y0 : x0, a1 = alongY ? y1 : x1;
  const int64_t b0 = alongY ? x0 : y0, b1 = alongY ? x1 : y1;
  const int64_t runA = std::llabs(a1 - a0), runB = std::llabs(b1 - b0);
  const int64_t stepA = a1 >= a0 ? 1 : -1, stepB = b1 >= b0 ? 1 : -1;
  const int64_t sizeA = alongY ? rows : cols;
  // Visits the mask's major coordinates instead of the side's steps, so a side billions of pixels
  // long costs no more than a short one.
  for (int64_t a = 0; a < sizeA; ++a) {
    // The step at which the walk reaches a. For a side from a0 = 4 down to 0, a = 3 is step 1.
    // Values below 0 lie before the start. k = runA is the end, which the next side marks as its
    // own start, and leaving it out also keeps a side of length 0 away from the division in
    // minorSteps.
    const int64_t k = (a - a0) * stepA;
    if (k < 0 || k >= runA) continue;
    const int64_t b = b0 + stepB * minorSteps(k, runA, runB);
    const int64_t x = alongY ? b : a, y = alongY ? a : b;
    // The loop bounds the major coordinate alone; the minor one can still fall outside, and must
    // be tested before it is used as an index.
    if (x >= 0 && y >= 0 && x < cols && y < rows) mask[y * cols + x] = 255;
  }
}

Mask nearestDrawn(const std::vector<float>& points, int32_t rows, int32_t cols) {
  Mask mask(static_cast<size_t>(rows) * cols, 0);
  const size_t n = points.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    // The last corner joins the first, which closes the contour. A single point is joined to
    // itself and marks nothing.
    const size_t j = (i + 1) % n;
    int64_t x0, y0, x1, y1;
    // Both ends must convert to pixels; otherwise the side is skipped, while the contour's other
    // sides are still drawn.
    if (referencePixel(points[2 * i], points[2 * i + 1], x0, y0) &&
        referencePixel(points[2 * j], points[2 * j + 1], x1, y1)) {
      nearestSidePixels(x0, y0, x1, y1, rows, cols, mask);
    }
  }
  return mask;
}

// Ties the closed formula to the plain walk, step by step, on 3000 sides. The test with far
// coordinates relies on this, since there the formula stands in for a walk that would take
// billions of steps.
TEST(Drawing, TheWalkMarksThePixelsNearestTheLine) {
  cv::RNG rng(6);
  for (int side = 0; side < 3000; ++side) {
    const int64_t x0 = rng.uniform(-300, 300), y0 = rng.uniform(-300, 300);
    const int64_t x1 = rng.uniform(-300, 300), y1 = rng.uniform(-300, 300);
    const int64_t runA = std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
    const int64_t runB = std::min(std::llabs(x1 - x0), std::llabs(y1 - y0));
    // Must break ties as nearestSidePixels does. On a diagonal both choices give the same run
    // lengths, but the convention is kept the same in both places.
    const bool alongY = std::llabs(y1 - y0) >= std::llabs(x1 - x0);
    int64_t k = 0;
    referenceSide(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
      const int64_t minor = std::llabs(alongY ? x - x0 : y - y0);
      ASSERT_EQ(minor, minorSteps(k, runA, runB)) << "side " << side << ", step " << k;
      ++k;
    });
    // The walk visits as many pixels as the longer run, so the end pixel is not among them and a
    // side of length 0 visits none.
    EXPECT_EQ(k, runA);
  }
}

TEST(Drawing, SidesOfAnyLengthAreDrawnWhereTheyCrossTheMask) {
  // The farthest float below 2^31, and coordinates spread over the whole range.
  const float far = 2147483520.0f;
  cv::RNG rng(7);
  int crossing = 0;
  for (const MaskSize size : kMaskSizes) {
    for (int polygon = 0; polygon < 200; ++polygon) {
      std::vector<float> points;
      const int corners = 2 + polygon % 3;
      for (int k = 0; k < 2 * corners; ++k) {
        // Even k is an x coordinate and is measured against the columns, odd k a y coordinate
        // against the rows.
        const int32_t extent = k % 2 ? size.rows : size.cols;
        switch (rng.uniform(0, 4)) {
          case 0: points.push_back(rng.uniform(0, 2) ? far : -far); break;
          case 1: points.push_back(static_cast<float>(rng.uniform(-2147483520.0, 2147483520.0))); break;
          case 2: points.push_back(rng.uniform(-1.0f, extent + 1.0f)); break;
          default: points.push_back(static_cast<float>(rng.uniform(-1e6, 1e6))); break;
        }
      }
      const Mask mask = drawn(points, size.rows, size.cols);
      ASSERT_TRUE(mask == nearestDrawn(points, size.rows, size.cols))
          << size.rows << " x " << size.cols << ", polygon " << polygon;
      crossing += !pixelsOf(mask, size.cols).empty();
    }
  }
  // Two empty masks agree trivially. Of the 1200 polygons at least 200 must mark something, or the
  // comparison above would prove little.
  EXPECT_GE(crossing, 200) << "polygons that cross their mask";
  // A polygon whose corners lie two billion pixels away and four of whose sides cross
  // the mask is drawn at a cost that follows the mask, and exactly.
  const std::vector<float> star = {-2e9f, 5, 2e9f, 12, -2e9f, 20, 6, 2e9f, 14, -2e9f, 22, 2e9f};
  const Mask starMask = drawn(star, 32, 32);
  EXPECT_TRUE(starMask == nearestDrawn(star, 32, 32));
  // Two sides run across the mask and two run down it, each marking 32 pixels. They share four
  // crossing pixels, so 4 * 32 - 4 = 124 are expected, above the bound of 112.
  EXPECT_GE(pixelsOf(starMask, 32).size(), 4u * 32 - 16);
  const std::vector<float> diagonal = {-2e9f, -2e9f, 2e9f, 2e9f};
  Pixels onTheDiagonal;
  for (int i = 0; i < 20; ++i) onTheDiagonal.insert({i, i});
  EXPECT_EQ(pixelsOf(drawn(diagonal, 20, 20), 20), onTheDiagonal);
}

TEST(Drawing, SidesWithACoordinateNotANumberOrTwoToThe31AwayAreLeftOut) {
  Pixels topAndRight;  // the two sides of the square that do not touch (2, 6)
  // Four pixels a side, eight in all. (6, 6) is missing because it would be marked as the start of
  // the next side, which is left out.
  for (int i = 2; i < 6; ++i) topAndRight.insert({{i, 2}, {6, i}});
  // The limit is symmetric: -2^31 would fit an int32_t, yet it is left out just as 2^31 is.
  for (const float bad : {kNaN, -kNaN, kInf, -kInf, 2147483648.0f, -2147483648.0f, 1e30f}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(pixelsOf(drawn({2, 2, 6, 2, 6, 6, bad, 6}, 9, 9), 9), topAndRight);
    EXPECT_EQ(pixelsOf(drawn({2, 2, 6, 2, 6, 6, 2, bad}, 9, 9), 9), topAndRight);
    EXPECT_EQ(pixelsOf(drawn({bad, bad, bad, 4}, 9, 9), 9), Pixels{});
  }
  // Just below 2^31 the side is drawn: row 5 from both ends of the two-point contour.
  Pixels row;
  for (int x = 0; x < 9; ++x) row.insert({x, 5});
  // The way out stops before its end (0, 5), and the way back marks that pixel as its start. The
  // row is complete only with both walks.
  EXPECT_EQ(pixelsOf(drawn({2147483520.0f, 5, 0, 5}, 9, 9), 9), row);
  EXPECT_EQ(pixelsOf(drawn({-2147483520.0f, 5, 8, 5}, 9, 9), 9), row);
}

TEST(Drawing, RefusalsLeaveTheMaskUntouched) {
  const std::vector<float> square = {2, 2, 6, 2, 6, 6, 2, 6};
  // A 9 x 9 mask of nines, a value no call here writes. It keeps its 81 bytes even where a case
  // claims a huge size, so such a call must be refused before it touches a pixel.
  const Mask before(81, 9);
  struct Case {
    const char* name;
    const float* points;
    int32_t count, rows, cols;
    bool noMask;
    int32_t refusal;
  };
  // Null points are refused for a count of 4 but accepted for 0, where nothing is read. 46341 is
  // the smallest side whose square, 2147488281, passes INT_MAX.
  const std::vector<Case> cases = {
      {"no mask", square.data(), 4, 9, 9, true, SNAKE_REFUSAL_NULL_POINTER},
      {"no points", nullptr, 4, 9, 9, false, SNAKE_REFUSAL_NULL_POINTER},
      {"no points and no mask", nullptr, 4, 9, 9, true, SNAKE_REFUSAL_NULL_POINTER},
      {"no rows", square.data(), 4, 0, 9, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {"negative columns", square.data(), 4, 9, -9, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {"INT_MIN rows", square.data(), 4, INT_MIN, 9, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {"past the pixel limit", square.data(), 4, 46341, 46341, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {"INT_MAX x INT_MAX", square.data(), 4, INT_MAX, INT_MAX, false, SNAKE_REFUSAL_IMAGE_SIZE},
      {"negative count", square.data(), -1, 9, 9, false, SNAKE_REFUSAL_SEED_COUNT},
      {"INT_MIN count", square.data(), INT_MIN, 9, 9, false, SNAKE_REFUSAL_SEED_COUNT},
      {"no points, none given", nullptr, 0, 9, 9, false, SNAKE_REFUSAL_NONE},
      {"none given", square.data(), 0, 9, 9, false, SNAKE_REFUSAL_NONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mask mask = before;
    EXPECT_EQ(library().snakeDrawPolygon(c.points, c.count, c.rows, c.cols,
                                         c.noMask ? nullptr : mask.data(), 255),
              c.refusal);
    EXPECT_EQ(mask, before);
  }
  // One mask serves all the fill refusals, because none of them may change it; the comparison at
  // the end covers them together.
  Mask mask = before;
  for (const auto& [rows, cols, refusal] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
           {0, 9, SNAKE_REFUSAL_IMAGE_SIZE}, {9, -1, SNAKE_REFUSAL_IMAGE_SIZE},
           {46341, 46341, SNAKE_REFUSAL_IMAGE_SIZE}, {INT_MIN, INT_MIN, SNAKE_REFUSAL_IMAGE_SIZE}}) {
    EXPECT_EQ(library().snakeFillRegion(rows, cols, mask.data(), 255), refusal);
  }
  EXPECT_EQ(library().snakeFillRegion(9, 9, nullptr, 255), SNAKE_REFUSAL_NULL_POINTER);
  EXPECT_EQ(mask, before);
}

// The library fills in place. Taking the mask by value gives it a copy, so callers can pass the
// same mask to the reference afterwards.
Mask filled(Mask mask, int32_t rows, int32_t cols, uint8_t value = 255) {
  EXPECT_EQ(library().snakeFillRegion(rows, cols, mask.data(), value), SNAKE_REFUSAL_NONE);
  return mask;
}

Mask referenceFilled(Mask mask, int32_t rows, int32_t cols, uint8_t value = 255) {
  referenceFillRegion(mask.data(), rows, cols, value);
  return mask;
}

// A mask of rows x cols, row by row, from lines of '.' (0) and other characters (their
// code).
Mask maskOf(const std::vector<std::string>& lines) {
  // The lines are joined without separators, so they must all have the same length for y * cols +
  // x to find a pixel.
  Mask mask;
  for (const std::string& line : lines)
    for (const char c : line) mask.push_back(c == '.' ? 0 : static_cast<uint8_t>(c));
  return mask;
}

TEST(Fill, HandCases) {
  struct Case {
    const char* name;
    std::vector<std::string> mask, region;  // '#' in the region: filled
  };
  // The outside enters at the mask's edge and moves along rows and columns, not diagonally. That
  // is why the diamond, whose pixels touch only at corners, encloses its middle, and why the cup,
  // open at the top edge, does not.
  const std::vector<Case> cases = {
      {"a closed square",
       {".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."},
       {".......", ".#####.", ".#####.", ".#####.", ".#####.", "......."}},
      {"an open line encloses nothing but itself",
       {"......", ".####.", "....#.", "......"},
       {"......", ".####.", "....#.", "......"}},
      {"a square with a gap", {".....", ".###.", ".#...", ".###.", "....."},
       {".....", ".###.", ".#...", ".###.", "....."}},
      {"a ring on the mask's edge still encloses", {"####.", "#..#.", "####.", "....."},
       {"####.", "####.", "####.", "....."}},
      {"a cup open to the edge encloses nothing", {"#..#", "#..#", "####"},
       {"#..#", "#..#", "####"}},
      {"nested rings fill as one",
       {".........", ".#######.", ".#.....#.", ".#.###.#.", ".#.#.#.#.", ".#.###.#.",
        ".#.....#.", ".#######.", "........."},
       {".........", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.",
        ".#######.", ".#######.", "........."}},
      {"an eight-connected ring encloses", {"...#...", "..#.#..", ".#...#.", "..#.#..", "...#..."},
       {"...#...", "..###..", ".#####.", "..###..", "...#..."}},
      {"any nonzero value is a line", {"aaaa", "a..z", "a..z", "zzzz"},
       {"####", "####", "####", "####"}},
      {"nothing", {"....", "...."}, {"....", "...."}},
      {"everything", {"##", "##"}, {"##", "##"}},
      {"a single row", {"#.#.."}, {"#.#.."}},
      {"a single column", {"#", ".", "#"}, {"#", ".", "#"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = static_cast<int32_t>(c.mask.size());
    const auto cols = static_cast<int32_t>(c.mask[0].size());
    Mask expected = maskOf(c.region);
    // Lines are overwritten too: the letters of the drawn ring come back as 200 like the pixels
    // inside it. The '#' of the region only says that a pixel is filled.
    for (uint8_t& v : expected) v = v ? 200 : 0;
    EXPECT_EQ(filled(maskOf(c.mask), rows, cols, 200), expected);
    // Checks the reference against the same hand-written regions, which is what entitles the
    // random test to use it as the judge.
    EXPECT_EQ(referenceFilled(maskOf(c.mask), rows, cols, 200), expected);
  }
}

TEST(Fill, IsWhatTheOutsideCannotReach) {
  cv::RNG rng(8);
  for (const MaskSize size : {MaskSize{1, 1}, MaskSize{1, 40}, MaskSize{40, 1}, MaskSize{2, 30},
                              MaskSize{30, 2}, MaskSize{3, 3},
                              MaskSize{31, 17}, MaskSize{64, 64}}) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols) + ", round " +
                   std::to_string(round));
      Mask mask(static_cast<size_t>(size.rows) * size.cols, 0);
      // Scattered pixels of a density that leaves some holes closed and others open,
      // and drawn polygons, which enclose.
      const double density = rng.uniform(0.0, 0.6);
      // The upper bound is exclusive, so a line pixel gets 1 to 255 and never an accidental 0.
      for (uint8_t& v : mask) v = rng.uniform(0.0, 1.0) < density ? static_cast<uint8_t>(rng.uniform(1, 256)) : 0;
      std::vector<float> polygon;
      const int corners = rng.uniform(2, 7);
      for (int k = 0; k < 2 * corners; ++k)
        polygon.push_back(rng.uniform(-2.0f, static_cast<float>(k % 2 ? size.rows : size.cols) + 2));
      // Draws over the scattered pixels without clearing them, so the outlines may be joined to
      // noise or closed by it. Corners may lie up to 2 pixels outside.
      library().snakeDrawPolygon(polygon.data(), static_cast<int32_t>(polygon.size() / 2), size.rows,
                                 size.cols, mask.data(), 1);
      // The value may be 0, in which case the filled pixels are cleared. Both fills must agree on
      // that as well.
      const uint8_t value = static_cast<uint8_t>(rng.uniform(0, 256));
      ASSERT_EQ(filled(mask, size.rows, size.cols, value),
                referenceFilled(mask, size.rows, size.cols, value));
    }
  }
}

TEST(Fill, TheLibrarysContoursFillAsTheOutsideRuleFillsThem) {
  for (const Drawn& d : libraryContours()) {
    SCOPED_TRACE(d.name);
    const Mask region = filled(d.contour, d.rows, d.cols);
    EXPECT_TRUE(region == referenceFilled(d.contour, d.rows, d.cols));
    // Contour pixels belong to the filled region, so it cannot have fewer pixels. Equality is
    // allowed, because a collapsed contour may enclose nothing.
    EXPECT_GE(pixelsOf(region, d.cols).size(), pixelsOf(d.contour, d.cols).size());
  }
}

}  // namespace
