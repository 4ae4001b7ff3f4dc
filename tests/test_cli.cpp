// Runs the snake-cli executable the way a user does and reads what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "front_end.h"
#include "host_support.h"
#include "scenes.h"
#include "stdout_capture.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 means that no normal exit was seen, which no expected status in these tests
// matches.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// Binary mode keeps carriage returns and image bytes as they are. A file that cannot be opened
// reads as an empty string, so the checks on its content have to notice.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// later run reads it.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string seedsFileText(const std::vector<cv::Point>& seeds) {
  std::string text;
  for (const auto& p : seeds) text += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
  return text;
}

// The single quotes keep the whole list one shell argument despite its spaces: two seeds become
// '1,2 3,4 '.
std::string seedsOption(const std::vector<cv::Point>& seeds) {
  std::string text;
  for (const auto& p : seeds) text += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
  return "--seeds '" + text + "'";
}

// Size and type are compared first, since the elementwise != needs matrices of equal shape.
bool sameMask(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Gives each test a temporary folder of its own for inputs, results and captured output, and
// removes it afterwards, so tests do not see each other's files.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "snake-cli-XXXXXX").string();
    // mkdtemp replaces the X's inside the string's own buffer, so the folder's name is taken from
    // pattern only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Goes through the shell, which sends both output streams to files in the test's folder. Each
  // run overwrites those two files, but their text is copied into the result, so a test can hold
  // two runs side by side. Arguments are pasted in unquoted: callers must quote paths and lists
  // themselves.
  CliRun run(const std::string& arguments) const {
    const std::string command = std::string("'") + SNAKE_CLI_PATH + "' " + arguments + " >'" +
                                path("out.txt").string() + "' 2>'" + path("err.txt").string() +
                                "'";
    const int raw = std::system(command.c_str());
    CliRun result;
    // std::system returns a wait status, not an exit code: the code has to be unpacked, and exists
    // only if the shell exited normally.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(path("out.txt"));
    result.err = readFile(path("err.txt"));
    return result;
  }

  // The name is a prefix to which the tool adds its own endings: out("file") leads to
  // file-contour.png.
  std::string out(const std::string& name) const { return "--out '" + path(name).string() + "'"; }

  // imread reports a file it cannot read as an empty matrix, not as an error.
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
  // The search starts at index 1 to pass over the leading blank line, so the carriage return lands
  // at the end of the first seed's line.
  text.replace(text.find('\n', 1), 1, "\r\n");
  // The first seed's separator becomes a tab and a space, so a run of mixed blanks must count as
  // one separator.
  text.replace(text.find(' '), 1, "\t ");
  writeFile(path("seeds.txt"), text);

  const CliRun fromFile = run("--seeds-file '" + path("seeds.txt").string() + "' " + out("file"));
  const CliRun fromOption = run(seedsOption(seeds) + " " + out("option"));
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  ASSERT_EQ(fromOption.status, 0) << fromOption.err;
  const cv::Mat contour = readMask("file-contour.png");
  // Without this, two blank contours would pass the comparison below.
  EXPECT_GT(cv::countNonZero(contour), 0);
  EXPECT_TRUE(sameMask(contour, readMask("option-contour.png")));
}

// Checks the region file against the library's own filling of the contour file that the same run
// wrote, and the count in the summary against the pixels in the file.
TEST_F(Cli, RegionIsTheFilledContour) {
  const CliRun result = run(out("sample") + " --region '" + path("region.png").string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const cv::Mat contour = readMask("sample-contour.png");
  const cv::Mat region = readMask("region.png");
  ASSERT_FALSE(region.empty());
  EXPECT_TRUE(sameMask(region, filledRegion(contour)));
  // A region equal to the bare outline would mean that nothing was filled.
  EXPECT_GT(cv::countNonZero(region), cv::countNonZero(contour));
  EXPECT_NE(result.out.find("region pixels: " + std::to_string(cv::countNonZero(region)) + "\n"),
            std::string::npos)
      << result.out;
}

struct Case {
  const char* name;
  cv::Mat image;
  std::vector<cv::Point> seeds;
  int spacing;
  double pressure;
};

// The sample runs with the default settings. The two squares, 4 pixels wide, lie on a uniform
// image, which has no gradient to hold a contour, and differ only in their pressure.
std::vector<Case> scenes() {
  const Scene sample = sampleScene();
  const cv::Mat flat(60, 80, CV_8UC1, cv::Scalar(100));
  return {
      {"sample", sample.image, sample.seeds, kDefaultSpacing, kDefaultPressure},
      {"tiny square", flat, {{38, 28}, {42, 28}, {42, 32}, {38, 32}}, 1, 0.0},
      {"tiny square, inflated", flat, {{38, 28}, {42, 28}, {42, 32}, {38, 32}}, 1, 2.0},
  };
}

// std::to_string writes a double with six decimals, 2.0 as 2.000000, so a scene's pressure must be
// exact in that form for the tool and the direct library call to work with the same value.
std::string sceneArguments(const Case& c, const std::string& image) {
  return "'" + image + "' " + seedsOption(c.seeds) + " --spacing " + std::to_string(c.spacing) +
         " --pressure " + std::to_string(c.pressure);
}

// With --solver svd --mode classic the tool is a mainSnake host: the same contour, and
// the line that mainSnake writes in the summary.
TEST_F(Cli, SvdIsExactlyAMainSnakeHost) {
  // Counts the scenes that take the diagnostic branch, so that the test cannot pass without having
  // run it.
  int withDiagnostic = 0;
  for (const Case& c : scenes()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cv::imwrite(path("image.png").string(), c.image));
    cv::Mat expected;
    std::string diagnostic = captureStandardOutput(
        [&] { expected = segmentImage(c.image, c.seeds, c.spacing, c.pressure); });
    // The library call prints a1 on a line of its own first. Those three characters are cut off,
    // and what remains is empty for an ordinary evolution or else the diagnostic with its line
    // end.
    ASSERT_EQ(diagnostic.substr(0, 3), "a1\n");
    diagnostic = diagnostic.substr(3);
    const CliRun result =
        run(sceneArguments(c, path("image.png").string()) + " --solver svd --mode classic " +
            out("scene"));
    // A collapse or a runaway is written all the same, with a warning and status 3.
    ASSERT_EQ(result.status, diagnostic.empty() ? 0 : 3) << result.err;
    // rfind from position 0 can match only at the very start, so a result of 0 means "begins
    // with"; the empty prefix matches any text.
    EXPECT_EQ(result.err.rfind(diagnostic.empty() ? "" : "snake-cli: warning: ", 0), 0u)
        << result.err;
    EXPECT_TRUE(sameMask(readMask("scene-contour.png"), expected));
    EXPECT_EQ(result.out.rfind("contour pixels: ", 0), 0u) << "the library's a1 is not shown";
    EXPECT_NE(result.out.find(" steps (svd solver)\n"), std::string::npos) << result.out;
    if (diagnostic.empty()) {
      EXPECT_EQ(result.out.find("evolution: "), std::string::npos) << result.out;
    } else {
      ++withDiagnostic;
      // The leading line break requires the diagnostic to start a line of its own in the summary,
      // and it must follow there character for character.
      EXPECT_NE(result.out.find("\nevolution: " + diagnostic), std::string::npos) << result.out;
    }
  }
  EXPECT_GT(withDiagnostic, 0) << "no scene made the evolution report anything";
}

TEST_F(Cli, PolygonIsTheContourAsAGeoJsonFeature) {
  const CliRun result = run(out("sample") + " --polygon '" + path("sample.geojson").string() + "'");
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json feature = nlohmann::json::parse(readFile(path("sample.geojson")));
  EXPECT_EQ(feature["type"], "Feature");
  EXPECT_EQ(feature["geometry"]["type"], "Polygon");
  const nlohmann::json& ring = feature["geometry"]["coordinates"][0];
  ASSERT_GT(ring.size(), 10u);
  // A GeoJSON ring repeats its first position at the end. The summary counts that point once,
  // hence size() - 1 below: a ring of 41 positions is a contour of 40 points.
  EXPECT_EQ(ring.front(), ring.back());
  EXPECT_NE(result.out.find("contour points: " + std::to_string(ring.size() - 1) + "\n"),
            std::string::npos) << result.out;
  const cv::Mat contour = readMask("sample-contour.png");
  // Positions are stored as x, y while at() takes row, column, so the two are swapped. Each vertex
  // must lie on a drawn pixel of the contour mask.
  for (const nlohmann::json& point : ring)
    EXPECT_EQ(contour.at<uchar>(point[1].get<int>(), point[0].get<int>()), 255) << point;
  const nlohmann::json& properties = feature["properties"];
  EXPECT_EQ(properties["spacing"], kDefaultSpacing);
  EXPECT_EQ(properties["pressure"], kDefaultPressure);
  // No solver was asked for, so this also pins the default.
  EXPECT_EQ(properties["solver"], "banded");
  // The expected line is put together from the file's own properties, which ties the summary and
  // the GeoJSON to the same stop reason and step count.
  const std::string stop = "stop: " + properties["stop"].get<std::string>() + " after " +
                           std::to_string(properties["steps"].get<int>()) + " steps (banded solver)\n";
  EXPECT_NE(result.out.find(stop), std::string::npos) << result.out;
}

// A call the library refuses is an error of one line, and nothing is written.
TEST_F(Cli, RefusedCallsExitWith2AndWriteNothing) {
  // Messages are matched as substrings, so some entries give only the telling part. In the first
  // case the triangle's sides add up to 3000 + 3000 + 4243 = 10243; over a limit of 1000 that is
  // 10.2, so 11 is the smallest whole spacing that fits. The pressure 1e39 is finite as a double
  // but beyond the range of a float, about 3.4e38.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--seeds '0,0 3000,0 3000,3000' --spacing 1 --solver svd",
       "refused: the seed polygon makes a start contour of 10243 points at spacing 1, more than "
       "the svd solver's limit of 1000; use a spacing of at least 11"},
      {"--seeds '0,0 300000,0 300000,300000' --spacing 1", "banded solver's limit of 200000"},
      {"--seeds '5,5 5,5 100,100'", "refused: the first two seeds must differ"},
      {"--seeds '0,0 900000,0 0,5'", "more than the library's limit of 1048576"},
      {"--seeds '5,5 6,5 5,6' --spacing 9", "too short to keep a contour point at spacing 9"},
      {"--pressure 1e39", "refused: pressure must be finite"},
      {"--seeds '1,1 5,5'", "give at least 3 seeds around the object, not 2"},
      {"--solver dense", "--solver is banded or svd, not \"dense\""},
      {"--sweep --sweep-spacings '2,,3'", "--sweep-spacings is not a whole number: \"\""},
      {"--sweep --sweep-spacings 2,0", "--sweep-spacings must be at least 1"},
      {"--sweep --sweep-pressures 0,1e39", "refused: spacing 2, pressure 1e+39: pressure must be finite"},
      {"--sweep --solver svd", "--sweep runs the banded solver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The image outputs and the polygon are requested in each case, so that their absence
    // afterwards means something.
    const CliRun result = run(std::string(c.arguments) + " " + out("refused") + " --polygon '" +
                              path("refused.geojson").string() + "'");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Exactly one line break: a second message or a usage text after the error would fail here.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    for (const char* name : {"refused-contour.png", "refused-overlay.png", "refused.geojson"})
      EXPECT_FALSE(fs::exists(path(name))) << name;
  }
}

// The polygon's folder does not exist, so that one output must fail. The contour and overlay could
// have been written, and must not be left behind on their own.
TEST_F(Cli, AFileThatCannotBeWrittenLeavesNone) {
  const CliRun result = run(out("sample") + " --polygon '" + path("missing/p.geojson").string() + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
  // path("") is the test's folder itself; the two names allowed in it come from the redirections
  // in run().
  for (const auto& entry : fs::directory_iterator(path("")))
    EXPECT_TRUE(entry.path().filename() == "out.txt" || entry.path().filename() == "err.txt")
        << entry.path();
}

TEST_F(Cli, MalformedSeedsFilesAreRefusedInOneLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases cover both forms of the file, plain numbers and a JSON list. 4000000000 would fit an
  // unsigned 32-bit number but is above the signed maximum, 2147483647. Blank lines are no seeds,
  // so the fourth file holds two.
  const Case cases[] = {
      {"10 20\n30\n40 50\n", "the seeds hold an odd number of values (5): give x,y pairs"},
      {"10 20\n\n1.5 7\n40 50\n", "seed value \"1.5\" is not a whole number"},
      {"10 20\n30 4000000000\n40 50\n", "seed value \"4000000000\" does not fit in 32 bits"},
      {"10 20\n\n30 40\n", "give at least 3 seeds around the object, not 2"},
      {"[[10, 20], [30, 40], [50]]", "seeds must be a list of [x, y] pairs"},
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

// Tells the two kinds of failure apart: status 1 for a file that cannot be read, status 2 for
// options that contradict each other. The file in the second run is valid, so only the combination
// can be at fault.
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

}  // namespace

namespace {

// A PNG that declares a size in its header and holds no pixels.
std::string pngDeclaring(uint32_t width, uint32_t height) {
  // A real one-pixel PNG supplies the signature and the chunk layout; only the size fields are
  // then changed.
  cv::Mat small(1, 1, CV_8UC1, cv::Scalar(0));
  std::vector<uchar> data;
  cv::imencode(".png", small, data);
  // The header stores the width from byte 16 and the height from byte 20, both with the high byte
  // first: 60000 is 0xEA60 and becomes 00 00 EA 60. The header's checksum stays that of the small
  // image, so the file suits a check made before decoding.
  for (int i = 0; i < 4; ++i) {
    data[16 + i] = static_cast<uchar>(width >> (24 - 8 * i));
    data[20 + i] = static_cast<uchar>(height >> (24 - 8 * i));
  }
  return std::string(data.begin(), data.end());
}

// Files that are not images, or that cost more than a front end takes, are refused in
// one line naming the path and why, before they are read or decoded; none blocks.
TEST_F(Cli, ImageFilesAreCheckedBeforeTheyAreRead) {
  const fs::path fifo = path("pipe.png");
  // Opening a FIFO to read waits for a writer, and none ever comes here: a tool that opened it
  // plainly would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeFile(path("text.png"), "hello");
  writeFile(path("empty.png"), "");
  // 60000 x 60000 is 3.6 billion pixels, far over the limit, from a file of a few dozen bytes.
  writeFile(path("huge.png"), pngDeclaring(60000, 60000));
  struct Case {
    std::string image, message;
  };
  const Case cases[] = {
      {path("missing.png").string(), "cannot read image " + path("missing.png").string() +
                                         ": No such file or directory"},
      {fifo.string(), "it is a FIFO, not a regular file"},
      {"/dev/zero", "cannot read image /dev/zero: it is a character device, not a regular file"},
      {path("").string(), "it is a folder, not a regular file"},
      {path("text.png").string(), "cannot decode image " + path("text.png").string() +
                                      ": not an image file that OpenCV reads"},
      {path("empty.png").string(), "the file is empty"},
      {path("huge.png").string(), "it has more than 4194304 pixels, the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const CliRun result = run("'" + c.image + "' --seeds '1,1 5,1 5,5' " + out("refused"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // OpenCV may log a warning of its own about an image it cannot read; the user should see the
    // tool's message alone.
    EXPECT_EQ(result.err.find("WARN"), std::string::npos) << "OpenCV's own log: " << result.err;
  }
}

// Status 3 marks a result that was written but is doubtful, unlike 1 and 2, so the contour file
// must exist. The plain sample run is the counterpart: status 0 and nothing on standard error.
TEST_F(Cli, AContourThatIsNoOutlineWarnsAndExits3) {
  const CliRun pushed = run("--mode classic --pressure 50 " + out("pushed"));
  EXPECT_EQ(pushed.status, 3);
  EXPECT_NE(pushed.err.find("warning: the contour ran into the image border"), std::string::npos)
      << pushed.err;
  EXPECT_NE(pushed.err.find("warning: the contour encloses nearly the whole image"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(path("pushed-contour.png")));
  const CliRun sample = run(out("sample"));
  EXPECT_EQ(sample.status, 0) << sample.err;
  // run() sends standard error to a file, so the tool does not find a terminal there.
  EXPECT_EQ(sample.err, "") << "no step count when standard error is no terminal";
}

TEST_F(Cli, UnknownOptionsAreErrorsBeforeHelpOrVersion) {
  // The unknown option stands both after and before the valid one, so the answer must not depend
  // on which is parsed first.
  for (const char* arguments : {"--version --bogus", "--help --bogus", "--bogus --version"}) {
    const CliRun result = run(arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_NE(result.err.find("unknown option --bogus"), std::string::npos) << arguments;
  }
  EXPECT_EQ(run("--version").status, 0);
  EXPECT_NE(run("--help").out.find("--quiet"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Cli, SeedsFilesAreCheckedBeforeTheyAreRead) {
  const fs::path fifo = path("seeds.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One byte more than 1 MiB, 1048577, the smallest size over the limit.
  writeFile(path("long.txt"), std::string(1024 * 1024 + 1, ' '));
  // At 5000 bytes this passes the size limit, so the nesting depth is what has to stop it.
  writeFile(path("deep.json"), std::string(5000, '['));
  struct Case {
    std::string arguments, message;
    // 1 where the file itself is turned down, 2 where the seeds in it or on the command line are.
    int status;
  };
  const Case cases[] = {
      {"--seeds-file '" + fifo.string() + "'", "it is a FIFO, not a regular file", 1},
      {"--seeds-file /dev/zero", "cannot read seeds file /dev/zero: it is a character device", 1},
      {"--seeds-file '" + path("long.txt").string() + "'",
       "it is 1048577 bytes, more than the limit of 1048576", 1},
      {"--seeds-file '" + path("deep.json").string() + "'", "the seeds are nested more than 64 deep",
       2},
      {"--seeds '" + std::string(70, '[') + std::string(70, ']') + "'",
       "the seeds are nested more than 64 deep", 2},
  };
  // The 70 brackets given on the command line are balanced, so they are well-formed JSON and only
  // their depth, over 64, is wrong; the depth rule thus holds for both ways of giving seeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CliRun result = run(c.arguments + " " + out("refused"));
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
