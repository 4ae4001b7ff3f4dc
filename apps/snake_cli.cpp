// snake-cli: segment one object in an image file from a seed polygon.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "front_end.h"
#include "geojson.h"
#include "host_support.h"
#include "output_files.h"
#include "scenes.h"
#include "seed_text.h"
#include "snake.h"
#include "snake_run.h"
#include "sweep.h"

namespace {

// Formats int and double lists alike, since each item becomes a double for %g; 2, 3 and 5 give "2,
// 3, 5".
template <typename Values>
std::string joined(const Values& values) {
  std::string text;
  for (const auto value : values) text += (text.empty() ? "" : ", ") + cv::format("%g", double(value));
  return text;
}

// Built from the constants of front_end.h, so the limits and defaults shown in the help follow a
// change there.
const std::string kUsage =
    "usage: snake-cli [IMAGE] [--seeds \"x,y x,y ...\" | --seeds-file PATH] [--spacing N]\n"
    "                 [--pressure P] [--solver banded|svd] [--mode region|classic]\n"
    "                 [--out PREFIX] [--contour PATH] [--region PATH] [--polygon PATH]\n"
    "                 [--sweep [--sweep-spacings LIST] [--sweep-pressures LIST]] [--quiet]\n"
    "\n"
    "Outlines the object enclosed by a seed polygon with an active contour.\n"
    "\n"
    "  IMAGE          any image OpenCV reads, read as 8-bit grey (colour converted,\n"
    "                 16 bits reduced to 8): a regular file of at most " +
    std::to_string(kMaxImageFileBytes) + " bytes\n"
    "                 and " + std::to_string(kMaxImagePixels) + " pixels. Without IMAGE a synthetic sample scene (a\n"
    "                 noisy disk with its seeds) is used.\n"
    "  --seeds S      the polygon around the object, x the column and y the row, at\n"
    "                 least three points: whole numbers separated by spaces or commas,\n"
    "                 taken as x,y pairs; or seeds JSON, or a GeoJSON Feature or\n"
    "                 Polygon such as --polygon writes. Required with IMAGE unless\n"
    "                 --seeds-file is given.\n"
    "  --seeds-file PATH\n"
    "                 reads the polygon from a file instead, in any of those forms\n"
    "                 (one \"x y\" pair a line, say).\n"
    "  --spacing N    distance between contour points in pixels, at least 1 (default " +
    std::to_string(kDefaultSpacing) + ").\n"
    "  --pressure P   balloon pressure of the classic mode: negative shrinks the contour\n"
    "                 towards the object from seeds placed around it, positive inflates\n"
    "                 it from seeds placed inside (default " + cv::format("%g", kDefaultPressure) + ").\n"
    "  --solver S     banded (linear time, the default) or svd (exactly mainSnake in the\n"
    "                 classic mode).\n"
    "  --mode M       region (the default): a region force in place of the pressure pulls\n"
    "                 the contour through texture and weak edges towards what looks like\n"
    "                 the middle of the seed polygon and away from what looks like the\n"
    "                 band outside it; the seeds must enclose the object. classic:\n"
    "                 mainSnake's model, the pressure and the edge force (the sweep's).\n"
    "  --out PREFIX   writes PREFIX-contour.png (contour white on black) and\n"
    "                 PREFIX-overlay.png (contour in red over the image); default\n"
    "                 \"snake\".\n"
    "  --contour PATH also writes the contour mask to PATH: .png (255 on the contour)\n"
    "                 or .npy (a bool array, as NumPy reads it).\n"
    "  --region PATH  also writes the filled region, the contour and everything inside\n"
    "                 it, to PATH: .png (white on black) or .npy.\n"
    "  --polygon PATH also writes the contour as a GeoJSON Feature: its closed polygon\n"
    "                 in pixel coordinates, with the stop, steps and settings.\n"
    "  --sweep        tries a grid of the classic mode's settings at once on the banded\n"
    "                 solver (spacings\n"
    "                 " + joined(kSweepSpacings) + " with pressures " + joined(kSweepPressures) + "),\n"
    "                 prints them ranked (settled before the step limit before a\n"
    "                 collapse or a runaway, then by the mean edge-map magnitude under\n"
    "                 the contour's points) and writes the files of the first.\n"
    "  --sweep-spacings LIST, --sweep-pressures LIST\n"
    "                 the grid instead, comma-separated (\"2,3\", \"-0.2,0\").\n"
    "  --quiet        shows no step count (shown on standard error while a\n"
    "                 segmentation takes longer than a second, on a terminal only).\n"
    "  --help         shows this text.\n"
    "  --version      shows the versions of libsnake and OpenCV and the LAPACK in use,\n"
    "                 which together decide the last bits of a result.\n"
    "\n"
    "The summary on standard output gives the number of contour pixels (and region\n"
    "pixels with --region), the contour's points, why and after how many steps the\n"
    "evolution stopped, the line mainSnake would have written (the contour grew too\n"
    "large or collapsed), if any, and the time of the segmentation. Files are written\n"
    "all or none.\n"
    "\n"
    "Exit status: 0 when the contour settled or took the most steps; 3 when it is\n"
    "likely no outline: it collapsed or grew past its limit, ran into the image\n"
    "border or encloses nearly the whole image, its grey levels hardly differ\n"
    "across it, it lies on hardly any edge or it stayed at its seeds, or most seeds\n"
    "lie outside the image (the files are written, and standard error says what to\n"
    "try); 2 for a bad argument or a call that the library refuses; 1 for a file\n"
    "that cannot be read or written.\n";

// The exit status of a contour that may be no outline (see runWarnings).
const int kWarned = 3;

// What the command line asks for, with the defaults already in place. An empty string means that
// the option was not given.
struct Options {
  std::string image;
  std::string seeds;
  std::string seedsFile;
  std::string contour;
  std::string region;
  std::string polygon;
  int spacing = kDefaultSpacing;
  double pressure = kDefaultPressure;
  int solver = kDefaultSolver;
  int mode = -1;  // kDefaultMode unless given; the sweep's grid is the classic mode's
  std::string out = "snake";
  bool sweep = false;
  bool quiet = false;
  bool help = false, version = false;
  std::vector<int> sweepSpacings{std::begin(kSweepSpacings), std::end(kSweepSpacings)};
  std::vector<double> sweepPressures{std::begin(kSweepPressures), std::end(kSweepPressures)};
};

// An error in the arguments. main tells it from other runtime errors by its type, adds a pointer
// to the help and exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

long parseInteger(const std::string& text, const std::string& what) {
  // strtol sets errno on overflow but does not clear it on success, so an old value would be
  // mistaken for a failure.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end test refuses trailing text such as "3px". Empty text needs its own test because its
  // end is also a zero byte, and the 32-bit limits matter where long is wider.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
      value > INT32_MAX) {
    throw UsageError(what + " is not a whole number: \"" + text + "\"");
  }
  return value;
}

double parseReal(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The finite test refuses "nan" and "inf" as well as numbers too large for a double, which
  // strtod returns as infinity.
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(what + " is not a finite number: \"" + text + "\"");
  }
  return value;
}

// A comma-separated list, each item read by `parse`.
template <typename Parse>
auto parseList(const std::string& text, const std::string& what, const Parse& parse) {
  // The element type is whatever parse returns, so one template serves spacings and pressures.
  std::vector<decltype(parse(text, what))> values;
  size_t start = 0;
  // The loop also runs when start equals the size, so the empty item after a trailing comma
  // reaches parse and is refused there. For "2,3" start takes 0 and 2, then 4 ends it. Even empty
  // text makes one item, so no empty list is returned.
  for (size_t end; start <= text.size(); start = end + 1) {
    end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    values.push_back(parse(text.substr(start, end - start), what));
  }
  return values;
}

// parseInteger has already kept the value within 32 bits, so the cast to int changes nothing.
int parseSpacing(const std::string& text, const std::string& what) {
  const long spacing = parseInteger(text, what);
  if (spacing < 1) throw UsageError(what + " must be at least 1");
  return static_cast<int>(spacing);
}

void requireFewestSeeds(const std::vector<cv::Point>& seeds) {
  if (seeds.size() < static_cast<size_t>(kFewestSeeds))
    throw UsageError("give at least " + std::to_string(kFewestSeeds) +
                     " seeds around the object, not " + std::to_string(seeds.size()));
}

bool hasSuffix(const std::string& path, const std::string& suffix) {
  // A path that is only the suffix, such as ".png", has no name before it and does not match.
  if (path.size() <= suffix.size()) return false;
  std::string tail = path.substr(path.size() - suffix.size());
  // Compares without regard to case, so "A.PNG" matches. The unsigned cast is needed because
  // tolower is undefined for negative characters.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

// A mask's file: .png or .npy.
std::string maskPath(const std::string& path, const std::string& option) {
  // Tested while the options are read, so a wrong ending is reported before any segmentation is
  // spent on it.
  if (!hasSuffix(path, ".png") && !hasSuffix(path, ".npy"))
    throw UsageError(option + " needs a .png or .npy path, not " + path);
  return path;
}

// In the library's own words, so that it names the library the loader chose.
void printVersion() { std::printf("%s\n", snakeBuildInfo()); }

// Reads the arguments in one pass, then checks the combinations once all are known, so the order
// of options does not matter. A repeated option keeps its last value, but a second image is an
// error.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again. It does not
    // look at a leading dash, which lets "--pressure -0.3" work.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--seeds") {
      options.seeds = value();
    } else if (arg == "--seeds-file") {
      options.seedsFile = value();
    } else if (arg == "--contour") {
      options.contour = maskPath(value(), arg);
    } else if (arg == "--region") {
      options.region = maskPath(value(), arg);
    } else if (arg == "--polygon") {
      options.polygon = value();
    } else if (arg == "--solver") {
      const std::string solver = value();
      if (solver != "banded" && solver != "svd")
        throw UsageError("--solver is banded or svd, not \"" + solver + "\"");
      options.solver = solver == "svd" ? SNAKE_SOLVER_SVD : SNAKE_SOLVER_BANDED;
    } else if (arg == "--mode") {
      const std::string mode = value();
      if (mode != "region" && mode != "classic")
        throw UsageError("--mode is region or classic, not \"" + mode + "\"");
      options.mode = mode == "region" ? SNAKE_MODE_REGION : SNAKE_MODE_CLASSIC;
    } else if (arg == "--spacing") {
      options.spacing = parseSpacing(value(), "--spacing");
    } else if (arg == "--sweep") {
      options.sweep = true;
    } else if (arg == "--sweep-spacings") {
      options.sweepSpacings = parseList(value(), arg, parseSpacing);
    } else if (arg == "--sweep-pressures") {
      options.sweepPressures = parseList(value(), arg, parseReal);
    } else if (arg == "--pressure") {
      options.pressure = parseReal(value(), "--pressure");
    } else if (arg == "--out") {
      options.out = value();
    } else if (!arg.empty() && arg[0] == '-') {
      // Values of known options were consumed above, so a dash here belongs to no option.
      throw UsageError("unknown option " + arg);
    } else if (options.image.empty()) {
      options.image = arg;
    } else {
      throw UsageError("more than one image given");
    }
  }
  if (!options.seeds.empty() && !options.seedsFile.empty())
    throw UsageError("give --seeds or --seeds-file, not both");
  // Banded is the default, so only an explicit svd gets here.
  if (options.sweep && options.solver != SNAKE_SOLVER_BANDED)
    throw UsageError("--sweep runs the banded solver; leave out --solver svd");
  // The mode is still -1 when --mode was not given, so a sweep is refused only if region was asked
  // for, not because region is the usual default.
  if (options.sweep && options.mode == SNAKE_MODE_REGION)
    throw UsageError("--sweep tries the classic mode's settings; leave out --mode region");
  // Settled last, because the default depends on whether a sweep was requested.
  if (options.mode < 0) options.mode = options.sweep ? SNAKE_MODE_CLASSIC : kDefaultMode;
  return options;
}

// Encodes in memory, so that the bytes can go to writeTogether with the other files.
std::string pngBytes(const cv::Mat& picture) {
  std::vector<uchar> data;
  if (!cv::imencode(".png", picture, data)) throw std::runtime_error("cannot encode a PNG");
  return std::string(data.begin(), data.end());
}

// A mask (255 where set) as a NumPy file of a rows x cols bool array (format 1.0).
std::string npyBytes(const cv::Mat& mask) {
  std::string header = "{'descr': '|b1', 'fortran_order': False, 'shape': (" +
                       std::to_string(mask.rows) + ", " + std::to_string(mask.cols) + "), }";
  // Magic, version and length take 10 bytes; the header pads to 64 with a line end.
  header.append(63 - (10 + header.size()) % 64, ' ');
  // For a 120 x 160 mask the dictionary has 63 characters and gets 54 spaces; with this line end
  // the header is 118 bytes, and the 10 before it make 128, a multiple of 64.
  header += '\n';
  // The explicit length 8 keeps the zero byte of the version, where a plain C string would end.
  std::string data = std::string("\x93NUMPY\x01\x00", 8);
  // The header length is two bytes, low byte first: 118 is stored as 76 00 in hexadecimal.
  data += static_cast<char>(header.size() & 0xff);
  data += static_cast<char>(header.size() >> 8);
  data += header;
  // Row by row, as the header's fortran_order False promises; changing the loop order would
  // transpose the array for its reader.
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x) data += mask.at<uchar>(y, x) != 0 ? '\x01' : '\x00';
  return data;
}

std::string maskBytes(const std::string& path, const cv::Mat& mask) {
  // maskPath has allowed only two endings, so whatever is not .npy is .png.
  return hasSuffix(path, ".npy") ? npyBytes(mask) : pngBytes(mask);
}

// The seeds the options give, or `fallback` when they give none.
std::vector<cv::Point> chosenSeeds(const Options& options,
                                   const std::vector<cv::Point>& fallback) {
  std::vector<cv::Point> seeds = fallback;
  try {
    // parseOptions refuses both sources together, so at most one of these two lines replaces the
    // fallback.
    if (!options.seeds.empty()) seeds = parseSeedText(options.seeds);
    if (!options.seedsFile.empty()) seeds = readSeedsFile(options.seedsFile);
  } catch (const SeedTextError& error) {
    // Malformed seeds become an argument error with exit status 2. A seeds file that cannot be
    // read throws another type, which passes through and ends as status 1.
    throw UsageError(error.what());
  }
  // Only seeds the user gave are counted. An empty fallback is returned as it is, and run then
  // reports that seeds are required.
  if (!options.seeds.empty() || !options.seedsFile.empty()) requireFewestSeeds(seeds);
  return seeds;
}

// The library turned down the settings or seeds. Its own type lets main exit with 2 rather than
// the 1 of other runtime errors.
struct RefusedCall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the grid, prints it ranked and returns the first, whose settings `chosen` takes.
SnakeRun bestOfSweep(const cv::Mat& grey, const std::vector<cv::Point>& seeds, Options& chosen) {
  const std::vector<SweepTrial> trials =
      sweepSettings(grey, seeds, chosen.sweepSpacings, chosen.sweepPressures);
  // One refused trial ends the whole sweep before the table starts, and the message names the
  // spacing and pressure that caused it.
  for (const SweepTrial& trial : trials)
    if (trial.run.stop == SNAKE_STOP_REFUSED)
      throw RefusedCall("spacing " + std::to_string(trial.spacing) + ", pressure " +
                        cv::format("%g", trial.pressure) + ": " +
                        refusalMessage(grey.size(), seeds, trial.spacing, trial.pressure,
                                       SNAKE_SOLVER_BANDED));
  std::printf("rank  spacing  pressure  stop        steps  points  region  edge strength  time\n");
  for (size_t i = 0; i < trials.size(); ++i) {
    const SweepTrial& t = trials[i];
    // The region column is the area of each trial's filled contour, computed here for the table
    // only.
    std::printf("%4zu  %7d  %8g  %-10s  %5d  %6zu  %6d  %13.6f  %.3f s\n", i + 1, t.spacing,
                t.pressure, snakeStopName(t.run.stop), t.run.steps, t.run.points.size(),
                cv::countNonZero(filledRegion(t.run.contour)), t.run.edgeStrength, t.seconds);
  }
  // The winning settings go back into the caller's options, so that the polygon's properties
  // describe the contour that is written.
  chosen.spacing = trials.front().spacing;
  chosen.pressure = trials.front().pressure;
  std::printf("first: spacing %d, pressure %g\n", chosen.spacing, chosen.pressure);
  return trials.front().run;
}

// The step count on standard error while a segmentation takes longer than a second,
// written over itself, and cleared at the end.
class StepProgress {
 public:
  // A static function, because the callback is a plain function pointer; the object comes back
  // through self. Returning 0 lets the evolution go on.
  static int onStep(void* self, int32_t step, const float*, int32_t) {
    static_cast<StepProgress*>(self)->show(step);
    return 0;
  }
  // Overwrites the line with 40 spaces and returns to its start, but only if a count was shown. As
  // a destructor it also runs when an exception leaves segmentOnce.
  ~StepProgress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 40, "");
  }

 private:
  void show(int step) {
    // Measured from the construction of the object, so a quick run prints nothing at all.
    if (std::chrono::steady_clock::now() - started_ < std::chrono::seconds(1)) return;
    // The carriage return puts each count over the last one; step numbers grow, so no old digits
    // stick out.
    std::fprintf(stderr, "\rsnake-cli: step %d", step);
    std::fflush(stderr);
    shown_ = true;
  }
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool shown_ = false;
};

SnakeRun segmentOnce(const cv::Mat& grey, const std::vector<cv::Point>& seeds,
                     const Options& options) {
  // Without a terminal the carriage returns would fill a log file, so no callback is passed.
  if (options.quiet || !isatty(STDERR_FILENO))
    return runSnake(grey, seeds, options.spacing, options.pressure, options.solver, options.mode);
  // Must outlive the call that holds its address. It is destroyed on return, which clears the line
  // before the summary is printed.
  StepProgress progress;
  return runSnake(grey, seeds, options.spacing, options.pressure, options.solver, options.mode,
                  &StepProgress::onStep, &progress);
}

// Carries one command from input to exit status: choose seeds and image, segment, build every
// output in memory, write the files, then print the summary and warnings. It takes its options by
// value because a sweep changes them. Failures leave as exceptions, which main turns into a
// status.
int run(Options options) {
  if (options.help) {
    std::fputs(kUsage.c_str(), stdout);
    return 0;
  }
  if (options.version) {
    printVersion();
    return 0;
  }
  cv::Mat grey;
  std::vector<cv::Point> seeds;
  if (options.image.empty()) {
    const Scene scene = sampleScene();
    grey = scene.image;
    seeds = chosenSeeds(options, scene.seeds);
  } else {
    // Seeds are checked before the image is opened, so a mistake in the arguments is reported
    // without the cost of decoding.
    seeds = chosenSeeds(options, {});
    if (seeds.empty()) throw UsageError("--seeds or --seeds-file is required with an image");
    grey = readGreyImage(options.image, kMaxImageFileBytes, kMaxImagePixels);
  }

  const auto start = std::chrono::steady_clock::now();
  const SnakeRun outcome =
      options.sweep ? bestOfSweep(grey, seeds, options) : segmentOnce(grey, seeds, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Concerns a single run; a sweep with a refused trial has already thrown inside bestOfSweep.
  if (outcome.stop == SNAKE_STOP_REFUSED)
    throw RefusedCall(
        refusalMessage(grey.size(), seeds, options.spacing, options.pressure, options.solver));
  // A failed evolution has no contour to write, so it ends here with status 1.
  if (outcome.stop == SNAKE_STOP_FAILED) throw std::runtime_error(snakeStopAdvice(outcome.stop));

  cv::Mat overlay;
  cv::cvtColor(grey, overlay, cv::COLOR_GRAY2BGR);
  // OpenCV orders the channels blue, green, red, so this is red. The contour serves as the mask,
  // and the other pixels keep their grey.
  overlay.setTo(cv::Scalar(0, 0, 255), outcome.contour);
  // Keyed by path, so if an option names the same path as one of these files, the later content
  // replaces the earlier.
  std::map<std::string, std::string> files = {
      {options.out + "-contour.png", pngBytes(outcome.contour)},
      {options.out + "-overlay.png", pngBytes(overlay)}};
  if (!options.contour.empty()) files[options.contour] = maskBytes(options.contour, outcome.contour);
  cv::Mat region;
  if (!options.region.empty()) {
    // Kept beyond this block, because the summary counts its pixels.
    region = filledRegion(outcome.contour);
    files[options.region] = maskBytes(options.region, region);
  }
  if (!options.polygon.empty())
    files[options.polygon] =
        geojsonFeature(outcome, options.spacing, options.pressure, options.solver, options.mode);
  // All contents exist by now, so an encoding or filling error has already thrown before any file
  // was touched.
  writeTogether(files);

  std::printf("contour pixels: %d\n", cv::countNonZero(outcome.contour));
  if (!options.region.empty()) std::printf("region pixels: %d\n", cv::countNonZero(region));
  std::printf("contour points: %zu\nstop: %s after %d steps (%s solver)\n", outcome.points.size(),
              snakeStopName(outcome.stop), outcome.steps, solverName(options.solver).c_str());
  const std::string diagnostic = snakeStopLine(outcome.stop);
  // The line is printed only for stops that have one.
  if (!diagnostic.empty()) std::printf("evolution: %s\n", diagnostic.c_str());
  std::printf("time: %.3f s\nwrote %s-contour.png and %s-overlay.png\n", seconds,
              options.out.c_str(), options.out.c_str());
  for (const std::string* path : {&options.contour, &options.region, &options.polygon})
    if (!path->empty()) std::printf("wrote %s\n", path->c_str());
  const std::vector<std::string> warnings = runWarnings(outcome);
  if (warnings.empty()) return 0;
  // Standard output may be buffered; flushing it keeps the summary ahead of the warnings when both
  // go to the same place.
  std::fflush(stdout);
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "snake-cli: warning: %s\n", warning.c_str());
  // The files are already in place; the status only tells a script that the outline is doubtful.
  return kWarned;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV's own log lines (a file it could not open, say) are not this tool's words.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // Parsing is inside the try as well, so argument errors get the same handling. UsageError and
  // RefusedCall derive from runtime_error, so their handlers must stand before the general one, or
  // both would exit with 1.
  try {
    return run(parseOptions(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "snake-cli: %s (see --help)\n", e.what());
    return 2;
  } catch (const RefusedCall& e) {
    std::fprintf(stderr, "snake-cli: refused: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "snake-cli: %s\n", e.what());
    return 1;
  }
}
