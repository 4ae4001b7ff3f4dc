// Runs the snake-cli executable the way a user does and reads what it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "host_support.h"
#include "scenes.h"
#include "stdout_capture.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string seedsFileText(const std::vector<cv::Point>& seeds) {
  std::string text;
  for (const auto& p : seeds) text += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
  return text;
}

std::string seedsOption(const std::vector<cv::Point>& seeds) {
  std::string text;
  for (const auto& p : seeds) text += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
  return "--seeds '" + text + "'";
}

// The evolution's line that the library writes for this call, read straight from
// standard output; empty when it writes none.
std::string directDiagnostic(const cv::Mat& grey, const std::vector<cv::Point>& seeds,
                             int spacing, double pressure) {
  std::string text = captureStandardOutput([&] { segmentImage(grey, seeds, spacing, pressure); });
  EXPECT_EQ(text.substr(0, 3), "a1\n");
  text.erase(0, 3);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool sameMask(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "snake-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  CliRun run(const std::string& arguments) const {
    const std::string command = std::string("'") + SNAKE_CLI_PATH + "' " + arguments + " >'" +
                                path("out.txt").string() + "' 2>'" + path("err.txt").string() +
                                "'";
    const int raw = std::system(command.c_str());
    CliRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(path("out.txt"));
    result.err = readFile(path("err.txt"));
    return result;
  }

  std::string out(const std::string& name) const { return "--out '" + path(name).string() + "'"; }

  cv::Mat readMask(const std::string& name) const {
    return cv::imread(path(name).string(), cv::IMREAD_GRAYSCALE);
  }

 private:
  fs::path dir_;
};

TEST_F(Cli, SeedsFileGivesTheContourOfTheSameSeeds) {
  const std::vector<cv::Point> seeds = sampleScene().seeds;
  // Blank lines, CRLF line ends and tabs are all part of ordinary text files.
  std::string text = "\n" + seedsFileText(seeds) + "\n";
  text.replace(text.find('\n', 1), 1, "\r\n");
  text.replace(text.find(' '), 1, "\t ");
  writeFile(path("seeds.txt"), text);

  const CliRun fromFile = run("--seeds-file '" + path("seeds.txt").string() + "' " + out("file"));
  const CliRun fromOption = run(seedsOption(seeds) + " " + out("option"));
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_EQ(fromOption.status, 0) << fromOption.err;
  const cv::Mat contour = readMask("file-contour.png");
  EXPECT_GT(cv::countNonZero(contour), 0);
  EXPECT_TRUE(sameMask(contour, readMask("option-contour.png")));
}

TEST_F(Cli, RegionIsTheFilledContour) {
  const CliRun result = run(out("sample") + " --region '" + path("region.png").string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const cv::Mat contour = readMask("sample-contour.png");
  const cv::Mat region = readMask("region.png");
  ASSERT_FALSE(region.empty());
  EXPECT_TRUE(sameMask(region, filledRegion(contour)));
  EXPECT_GT(cv::countNonZero(region), cv::countNonZero(contour));
  EXPECT_NE(result.out.find("region pixels: " + std::to_string(cv::countNonZero(region)) + "\n"),
            std::string::npos)
      << result.out;
}

TEST_F(Cli, SummaryCarriesTheEvolutionDiagnostic) {
  const Scene sample = sampleScene();
  const cv::Mat flat(60, 80, CV_8UC1, cv::Scalar(100));
  struct Case {
    const char* name;
    cv::Mat image;
    std::vector<cv::Point> seeds;
    int spacing;
    double pressure;
  };
  const std::vector<Case> cases = {
      {"sample", sample.image, sample.seeds, kSampleSpacing, kSamplePressure},
      {"tiny square", flat, {{38, 28}, {42, 28}, {42, 32}, {38, 32}}, 1, 0.0},
      {"tiny square, inflated", flat, {{38, 28}, {42, 28}, {42, 32}, {38, 32}}, 1, 2.0},
  };
  int withDiagnostic = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cv::imwrite(path("image.png").string(), c.image));
    const std::string diagnostic = directDiagnostic(c.image, c.seeds, c.spacing, c.pressure);
    const CliRun result = run("'" + path("image.png").string() + "' " + seedsOption(c.seeds) +
                              " --spacing " + std::to_string(c.spacing) + " --pressure " +
                              std::to_string(c.pressure) + " " + out("scene"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("contour pixels: ", 0), 0u) << "the library's a1 is not shown";
    const size_t reported = result.out.find("evolution: ");
    if (diagnostic.empty()) {
      EXPECT_EQ(reported, std::string::npos) << result.out;
    } else {
      ++withDiagnostic;
      EXPECT_NE(result.out.find("\nevolution: " + diagnostic + "\n"), std::string::npos)
          << result.out;
    }
  }
  EXPECT_GT(withDiagnostic, 0) << "no scene made the evolution report anything";
}

TEST_F(Cli, MalformedSeedsFilesAreRefusedByLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"10 20\n30\n40 50\n", "line 2: expected \"x y\", got \"30\""},
      {"10 20\n30 40 50\n60 70\n", "line 2: expected \"x y\", got \"30 40 50\""},
      {"10,20\n30,40\n50,60\n", "line 1: expected \"x y\", got \"10,20\""},
      {"10 20\n\n1.5 7\n40 50\n", "line 3: x is not a whole number: \"1.5\""},
      {"10 20\n30 4000000000\n40 50\n", "line 2: y is not a whole number: \"4000000000\""},
      {"10 20\n\n30 40\n", "give at least three seeds with --seeds-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path("seeds.txt"), c.text);
    const CliRun result = run("--seeds-file '" + path("seeds.txt").string() + "' " + out("bad"));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing is segmented";
  }
}

TEST_F(Cli, SeedsFileErrorsOutsideItsLines) {
  writeFile(path("seeds.txt"), "1 2\n3 4\n5 6\n");
  const std::string file = "--seeds-file '" + path("seeds.txt").string() + "'";
  const CliRun missing = run("--seeds-file '" + path("none.txt").string() + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read seeds file"), std::string::npos) << missing.err;
  const CliRun both = run(file + " --seeds '1,2 3,4 5,6'");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
}

TEST(EvolutionDiagnostic, IsTheLineAfterA1) {
  EXPECT_EQ(evolutionDiagnostic("a1\n"), "");
  EXPECT_EQ(evolutionDiagnostic("a1\nthe contour collapsed to itself\n"),
            "the contour collapsed to itself");
  EXPECT_EQ(evolutionDiagnostic("a1\nexceeded 5*initialSnakePoints\n"),
            "exceeded 5*initialSnakePoints");
}

}  // namespace
