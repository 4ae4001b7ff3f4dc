// The C++ homes that every front end shares: the seed text against the table that
// the Python reader is held to, and the report's words against mainSnake's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "front_end.h"
#include "image_header.h"
#include "host_support.h"
#include "scenes.h"
#include "seed_text.h"
#include "snake_run.h"
#include "stdout_capture.h"

namespace {

TEST(SeedText, ReadsAsTheSharedTableSays) {
  std::ifstream file(SNAKE_SEED_TEXT_CASES);
  ASSERT_TRUE(file) << SNAKE_SEED_TEXT_CASES;
  const nlohmann::json table = nlohmann::json::parse(
      std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
  ASSERT_GT(table["cases"].size(), 10u);
  for (const nlohmann::json& c : table["cases"]) {
    const std::string text = c["text"];
    SCOPED_TRACE(text);
    if (c.contains("error")) {
      try {
        parseSeedText(text);
        ADD_FAILURE() << "no error";
      } catch (const SeedTextError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c["error"].get<std::string>(), 0), 0u)
            << error.what();
      }
    } else {
      std::vector<cv::Point> expected;
      for (const nlohmann::json& seed : c["seeds"]) expected.emplace_back(seed[0], seed[1]);
      EXPECT_EQ(parseSeedText(text), expected);
    }
  }
}

TEST(SeedText, AWordOfAnyLengthIsJudgedNotCrashedOn) {
  const std::string digits(300000, '1');
  const struct {
    std::string text;
    const char* error;
  } cases[] = {{digits + " 5 10 10 20 20", "does not fit in 32 bits"},
               {digits + "x 5 10 10 20 20", "is not a whole number"}};
  for (const auto& c : cases) {
    try {
      parseSeedText(c.text);
      ADD_FAILURE() << "no error";
    } catch (const SeedTextError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos);
    }
  }
}

// The stop the report gives and the line derived from it are the line mainSnake
// writes, on scenes that end in each of the ways that write one.
TEST(SnakeRun, StopWordsAreMainSnakesLines) {
  const cv::Mat flat(60, 80, CV_8UC1, cv::Scalar(100));
  const std::vector<cv::Point> square = {{38, 28}, {42, 28}, {42, 32}, {38, 32}};
  const Scene sample = sampleScene();
  struct Case {
    cv::Mat image;
    std::vector<cv::Point> seeds;
    int spacing;
    double pressure;
    const char* stop;
  };
  const Case cases[] = {{sample.image, sample.seeds, kDefaultSpacing, kDefaultPressure, "settled"},
                        {flat, square, 1, 0.0, "collapsed"},
                        {flat, square, 1, 2.0, "exceeded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    const std::string written =
        captureStandardOutput([&] { segmentImage(c.image, c.seeds, c.spacing, c.pressure); });
    const SnakeRun run =
        runSnake(c.image, c.seeds, c.spacing, c.pressure, SNAKE_SOLVER_SVD, SNAKE_MODE_CLASSIC);
    EXPECT_EQ(std::string(snakeStopName(run.stop)), c.stop);
    const std::string diagnostic = snakeStopLine(run.stop);
    EXPECT_EQ(written, "a1\n" + (diagnostic.empty() ? "" : diagnostic + "\n"));
    EXPECT_EQ(run.points.size() > 0, run.stop != SNAKE_STOP_REFUSED);
  }
}

TEST(SnakeRun, ARefusalNamesItsLimit) {
  const cv::Mat flat(20, 20, CV_8UC1, cv::Scalar(0));
  const SnakeRun run = runSnake(flat, {{0, 0}, {3000, 0}, {3000, 3000}}, 1, 0.0, SNAKE_SOLVER_SVD,
                                SNAKE_MODE_CLASSIC);
  EXPECT_EQ(run.stop, SNAKE_STOP_REFUSED);
  EXPECT_EQ(run.refusal, SNAKE_REFUSAL_CONTOUR_POINTS);
  EXPECT_EQ(cv::countNonZero(run.contour), 0);
  EXPECT_NE(refusalMessage(flat.size(), {{0, 0}, {3000, 0}, {3000, 3000}}, 1, 0.0, SNAKE_SOLVER_SVD)
                .find("svd solver's limit of 1000"),
            std::string::npos);
}

}  // namespace

namespace {

// The size an image file declares, read from its header as the decoder would find it,
// for every format it is read for; other formats and cut headers give nothing.
TEST(ImageHeader, DeclaredSizeIsTheDecodedSize) {
  const cv::Mat picture(37, 53, CV_8UC1, cv::Scalar(90));
  cv::Mat colour;
  cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
  for (const char* extension : {".png", ".jpg", ".bmp", ".pgm", ".ppm", ".pbm", ".tiff", ".webp"}) {
    SCOPED_TRACE(extension);
    std::vector<uchar> data;
    ASSERT_TRUE(cv::imencode(extension, std::string(extension) == ".ppm" ? colour : picture, data));
    const auto size = declaredImageSize(data);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 53);
    EXPECT_EQ(size->height, 37);
    data.resize(6);
    EXPECT_FALSE(declaredImageSize(data).has_value() && declaredImageSize(data)->area() > 0);
  }
  EXPECT_FALSE(declaredImageSize(std::vector<uchar>{'h', 'e', 'l', 'l', 'o'}).has_value());
  EXPECT_FALSE(declaredImageSize({}).has_value());
}

}  // namespace
