// snake-cli: segment one object in an image file from a seed polygon.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host_support.h"
#include "scenes.h"
#include "snake.h"

namespace {

const char* kUsage =
    "usage: snake-cli [IMAGE] [--seeds \"x,y x,y ...\" | --seeds-file PATH] [--spacing N]\n"
    "                 [--pressure P] [--out PREFIX] [--region PATH]\n"
    "\n"
    "Outlines the object enclosed by a seed polygon with an active contour.\n"
    "\n"
    "  IMAGE          any image OpenCV reads; colour images are converted to grey.\n"
    "                 Without IMAGE a synthetic sample scene (a noisy disk with its\n"
    "                 seeds) is used.\n"
    "  --seeds S      the polygon around the object, x the column and y the row, at\n"
    "                 least three points; required with IMAGE unless --seeds-file\n"
    "                 is given.\n"
    "  --seeds-file PATH\n"
    "                 reads the polygon from a text file instead, one \"x y\" pair a\n"
    "                 line (blank lines are skipped).\n"
    "  --spacing N    distance between contour points in pixels, at least 1 (default 3).\n"
    "  --pressure P   balloon pressure: negative shrinks the contour towards the object\n"
    "                 from seeds placed around it, positive inflates it from seeds\n"
    "                 placed inside (default -0.3).\n"
    "  --out PREFIX   writes PREFIX-contour.png (contour white on black) and\n"
    "                 PREFIX-overlay.png (contour in red over the image); default\n"
    "                 \"snake\".\n"
    "  --region PATH  also writes the filled region, the contour and everything inside\n"
    "                 it, white on black, to PATH (a .png file).\n"
    "  --help         shows this text.\n"
    "  --version      shows the versions of libsnake and OpenCV and the LAPACK in use,\n"
    "                 which together decide the last bits of a result.\n"
    "\n"
    "The summary on standard output gives the number of contour pixels (and region\n"
    "pixels with --region), the line the evolution reported when it stopped early\n"
    "(the contour grew too large or collapsed), if any, and the time of the\n"
    "segmentation.\n";

struct Options {
  std::string image;
  std::string seeds;
  std::string seedsFile;
  std::string region;
  int spacing = kSampleSpacing;
  double pressure = kSamplePressure;
  std::string out = "snake";
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

long parseInteger(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
      value > INT32_MAX) {
    throw UsageError(what + " is not a whole number: \"" + text + "\"");
  }
  return value;
}

double parseReal(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(what + " is not a finite number: \"" + text + "\"");
  }
  return value;
}

void requireThreeSeeds(const std::vector<cv::Point>& seeds, const std::string& source) {
  if (seeds.size() < 3) throw UsageError("give at least three seeds with " + source);
}

std::vector<cv::Point> parseSeeds(const std::string& text) {
  std::vector<cv::Point> seeds;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(' ', pos)) != std::string::npos) {
    const size_t end = std::min(text.find(' ', pos), text.size());
    const std::string pair = text.substr(pos, end - pos);
    const size_t comma = pair.find(',');
    if (comma == std::string::npos) throw UsageError("seed \"" + pair + "\" is not x,y");
    seeds.emplace_back(static_cast<int>(parseInteger(pair.substr(0, comma), "seed x")),
                       static_cast<int>(parseInteger(pair.substr(comma + 1), "seed y")));
    pos = end;
  }
  requireThreeSeeds(seeds, "--seeds");
  return seeds;
}

// The seed on one line of a seeds file: two whole numbers separated by blanks.
cv::Point parseSeedLine(const std::string& line, const std::string& where) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  const std::string got = "\"" + line + "\"";
  if (words.size() != 2) throw UsageError(where + ": expected \"x y\", got " + got);
  return {static_cast<int>(parseInteger(words[0], where + ": x")),
          static_cast<int>(parseInteger(words[1], where + ": y"))};
}

std::vector<cv::Point> readSeedsFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read seeds file " + path);
  std::vector<cv::Point> seeds;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    seeds.push_back(parseSeedLine(line, path + " line " + std::to_string(number)));
  }
  requireThreeSeeds(seeds, "--seeds-file");
  return seeds;
}

bool hasPngSuffix(const std::string& path) {
  const std::string suffix = ".png";
  if (path.size() <= suffix.size()) return false;
  std::string tail = path.substr(path.size() - suffix.size());
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

// In the library's own words, so that it names the library the loader chose.
void printVersion() { std::printf("%s\n", snakeBuildInfo()); }

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      printVersion();
      std::exit(0);
    } else if (arg == "--seeds") {
      options.seeds = value();
    } else if (arg == "--seeds-file") {
      options.seedsFile = value();
    } else if (arg == "--region") {
      options.region = value();
      if (!hasPngSuffix(options.region)) throw UsageError("--region needs a .png path");
    } else if (arg == "--spacing") {
      options.spacing = static_cast<int>(parseInteger(value(), "--spacing"));
      if (options.spacing < 1) throw UsageError("--spacing must be at least 1");
    } else if (arg == "--pressure") {
      options.pressure = parseReal(value(), "--pressure");
    } else if (arg == "--out") {
      options.out = value();
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (options.image.empty()) {
      options.image = arg;
    } else {
      throw UsageError("more than one image given");
    }
  }
  if (!options.seeds.empty() && !options.seedsFile.empty())
    throw UsageError("give --seeds or --seeds-file, not both");
  return options;
}

void writePng(const std::string& path, const cv::Mat& picture) {
  if (!cv::imwrite(path, picture)) throw std::runtime_error("cannot write " + path);
}

// The seeds the options give, or `fallback` when they give none.
std::vector<cv::Point> chosenSeeds(const Options& options,
                                   const std::vector<cv::Point>& fallback) {
  if (!options.seeds.empty()) return parseSeeds(options.seeds);
  if (!options.seedsFile.empty()) return readSeedsFile(options.seedsFile);
  return fallback;
}

int run(const Options& options) {
  cv::Mat grey;
  std::vector<cv::Point> seeds;
  if (options.image.empty()) {
    const Scene scene = sampleScene();
    grey = scene.image;
    seeds = chosenSeeds(options, scene.seeds);
  } else {
    seeds = chosenSeeds(options, {});
    if (seeds.empty()) throw UsageError("--seeds or --seeds-file is required with an image");
    grey = readGreyImage(options.image);
  }

  const auto start = std::chrono::steady_clock::now();
  const Segmentation outcome =
      segmentImageReporting(grey, seeds, options.spacing, options.pressure);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  cv::Mat overlay;
  cv::cvtColor(grey, overlay, cv::COLOR_GRAY2BGR);
  overlay.setTo(cv::Scalar(0, 0, 255), outcome.contour);
  writePng(options.out + "-contour.png", outcome.contour);
  writePng(options.out + "-overlay.png", overlay);
  std::printf("contour pixels: %d\n", cv::countNonZero(outcome.contour));
  if (!options.region.empty()) {
    const cv::Mat region = filledRegion(outcome.contour);
    writePng(options.region, region);
    std::printf("region pixels: %d\n", cv::countNonZero(region));
  }
  if (!outcome.diagnostic.empty()) std::printf("evolution: %s\n", outcome.diagnostic.c_str());
  std::printf("time: %.3f s\nwrote %s-contour.png and %s-overlay.png\n", seconds,
              options.out.c_str(), options.out.c_str());
  if (!options.region.empty()) std::printf("wrote %s\n", options.region.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parseOptions(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "snake-cli: %s (see --help)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "snake-cli: %s\n", e.what());
    return 1;
  }
}
