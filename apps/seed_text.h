#pragma once

// Seeds as a person or a download writes them, read the same way everywhere:
//   - whole numbers separated by white space and/or commas, taken two at a time as
//     x, y: "40,30 200,28 210,190", or one "x y" pair a line;
//   - JSON: a list of [x, y] pairs; an object with "seeds" (the page's JSON
//     download); or a GeoJSON Feature or Polygon (what the page and snake-cli write),
//     whose outer ring's corners become the seeds: each coordinate taken down to its
//     pixel, the closing corner and repeats of the corner before dropped.
// python/snake/_seed_text.py is the same rule in Python; tests hold both to the
// table tests/data/seed_text_cases.json.

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct SeedTextError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The seeds a text holds; throws SeedTextError with one line when it holds none.
std::vector<cv::Point> parseSeedText(const std::string& text);

// The seeds of a file holding seed text; the message names the file. A file that
// cannot be read throws std::runtime_error.
std::vector<cv::Point> readSeedsFile(const std::string& path);
