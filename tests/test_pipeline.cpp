// The whole pipeline through libsnake.so on noisy synthetic scenes.
#include <gtest/gtest.h>

#include "dice_score.h"
#include "host_support.h"
#include "scenes.h"
#include "snake.h"
#include "stdout_capture.h"

namespace {

struct Outcome {
  cv::Mat contour;
  std::string out;
  double dice;
};

Outcome segment(const Scene& scene, int spacing, double pressure) {
  Outcome o;
  o.out = captureStandardOutput([&] { o.contour = segmentImage(scene.image, scene.seeds, spacing, pressure); });
  o.dice = diceScore(filledRegion(o.contour), scene.object);
  return o;
}

TEST(Pipeline, NoisyDiskIsOutlined) {
  // Radius 35, grey 170 on 60, noise of sigma 12, eight seeds 20 pixels outside.
  const Outcome o = segment(makeScene(SceneSpec{}), 3, -0.3);
  EXPECT_GE(o.dice, 0.95);
  EXPECT_EQ(o.out, "a1\n");
}

TEST(Pipeline, WideSpacingPassesThroughTheEdgeAndCollapses) {
  // Where the mask is clear the image force weighs 0.8, less than tension, bending
  // and pressure together once the points are 4 pixels apart.
  const Outcome o = segment(makeScene(SceneSpec{}), 4, -0.3);
  EXPECT_EQ(o.out, "a1\nthe contour collapsed to itself\n");
  EXPECT_LT(o.dice, 0.5);
}

}  // namespace

namespace {

struct SceneCase {
  const char* name;
  SceneSpec layout;
  int spacing;
  double pressure;
};

std::vector<SceneCase> outlinedScenes() {
  SceneSpec disk;
  SceneSpec ellipse;
  ellipse.size = {200, 160};
  ellipse.shape = Shape::Ellipse;
  ellipse.centre = {100, 80};
  ellipse.halfAxes = {50, 35};
  ellipse.objectGrey = 170;
  ellipse.backgroundGrey = 40;
  ellipse.rampPerPixel = 0.3;
  ellipse.seedMargin = 14;
  SceneSpec square;
  square.size = {400, 400};
  square.shape = Shape::RoundedSquare;
  square.centre = {200, 200};
  square.halfAxes = {70, 70};
  square.seedCount = 12;
  square.seedMargin = 14;
  return {{"disk", disk, 3, -0.3},
          {"ellipse on a brightness ramp", ellipse, 3, -0.3},
          {"rounded square on 400 x 400", square, 3, 0.0}};
}

TEST(Pipeline, NoisySceneObjectsAreOutlined) {
  for (const auto& c : outlinedScenes()) {
    SCOPED_TRACE(c.name);
    const Scene scene = makeScene(c.layout);
    const Outcome o = segment(scene, c.spacing, c.pressure);
    EXPECT_GE(o.dice, 0.9);
    EXPECT_EQ(o.out, "a1\n");
    EXPECT_EQ(cv::norm(segment(scene, c.spacing, c.pressure).contour, o.contour, cv::NORM_INF), 0)
        << "the same call gave another contour";
  }
}

// The banded solver's contour on the scenes that settle on an edge: the region it
// encloses matches the SVD solver's, and the evolution ends the same way: neither
// grows too large nor collapses. Whether it ends by the settling rule or at the step
// limit may differ: the rule asks the point count to equal the mean of the nineteen
// before it exactly, and a contour resting on the edge of the rounded square toggles
// between two counts, which one rounding meets at step 52 and the other never.
struct SolverRun {
  cv::Mat contour;
  SnakeReport report{};
};

SolverRun segmentWith(const Scene& scene, int32_t solver, int spacing, double pressure) {
  const std::vector<int32_t> values = columnMajorValues(scene.image);
  const std::vector<int32_t> seeds = seedPairs(scene.seeds);
  std::vector<int32_t> result(values.size() * 3);
  SnakeOptions options = SNAKE_OPTIONS_FAST;
  options.solver = solver;
  SolverRun run;
  run.report.structSize = sizeof run.report;
  mainSnakeWithOptions(values.data(), scene.image.rows, scene.image.cols, seeds.data(),
                       static_cast<int32_t>(scene.seeds.size()), result.data(), spacing, pressure,
                       &options, &run.report);
  run.contour = contourMask(result, scene.image.rows, scene.image.cols);
  return run;
}

TEST(Pipeline, TheBandedSolverOutlinesWhatTheSvdSolverOutlines) {
  for (const auto& c : outlinedScenes()) {
    SCOPED_TRACE(c.name);
    const Scene scene = makeScene(c.layout);
    const SolverRun svd = segmentWith(scene, SNAKE_SOLVER_SVD, c.spacing, c.pressure);
    const SolverRun banded = segmentWith(scene, SNAKE_SOLVER_BANDED, c.spacing, c.pressure);
    EXPECT_GE(diceScore(filledRegion(banded.contour), filledRegion(svd.contour)), 0.98);
    for (const SolverRun* run : {&svd, &banded}) {
      EXPECT_TRUE(run->report.stop == SNAKE_STOP_SETTLED ||
                  run->report.stop == SNAKE_STOP_STEP_LIMIT)
          << run->report.stop;
    }
    EXPECT_GE(diceScore(filledRegion(banded.contour), scene.object), 0.9);
  }
}

}  // namespace
