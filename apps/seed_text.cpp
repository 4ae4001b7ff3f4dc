/*
 * Turns seed text, typed or read from a file, into pixel points. parseSeedText looks at the first
 * character that is not white space: a bracket or brace leads to the JSON reader, anything else to
 * the plain number reader. The JSON path accepts a list of pairs, a GeoJSON polygon or an object
 * wrapping either, and its numbers pass through wholeNumber for the 32-bit check. Bad content is
 * reported as SeedTextError, to which readSeedsFile adds the path.
 */
#include "seed_text.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "front_end.h"
#include "host_support.h"

namespace {

using nlohmann::json;

const char* const kSeparators = " \t\r\n\f\v,";

// The value as the Python reader's json.dumps writes it, for messages.
std::string shown(const json& value) { return value.dump(); }

// Accepts 40 and 40.0 but not 40.5, a string or a boolean.
int wholeNumber(const json& value, const std::string& what) {
  const bool number = value.is_number_integer() ||
                      (value.is_number_float() && std::isfinite(value.get<double>()) &&
                       value.get<double>() == std::trunc(value.get<double>()));
  if (!number) throw SeedTextError(what + " " + shown(value) + " is not a whole number");
  // Each JSON number kind is read as its own type and then widened to double. Every 32-bit integer
  // is exact in a double, so the range test and the final cast lose nothing for accepted values.
  const double v = value.is_number_float() ? value.get<double>()
                   : value.is_number_unsigned() ? static_cast<double>(value.get<uint64_t>())
                                                : static_cast<double>(value.get<int64_t>());
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw SeedTextError(what + " " + shown(value) + " does not fit in 32 bits");
  return static_cast<int>(v);
}

// Returns its argument, so that callers can check a list and loop over it in one expression. For a
// value that is not an array, ok starts false and the loop cannot change that.
const json& pairs(const json& values, const std::string& what) {
  bool ok = values.is_array();
  for (const json& pair : values) ok = ok && pair.is_array() && pair.size() == 2;
  if (!ok) throw SeedTextError(what + " must be a list of [x, y] pairs");
  return values;
}

std::vector<cv::Point> ringSeeds(const json& ring) {
  // All coordinates are checked before any is used, so the unchecked indexing further down meets
  // only pairs of finite numbers.
  for (const json& pair : pairs(ring, "a GeoJSON ring"))
    for (const json& value : pair)
      if (!value.is_number() || !std::isfinite(value.get<double>()))
        throw SeedTextError("GeoJSON coordinate " + shown(value) + " is not a number");
  size_t corners = ring.size();
  // GeoJSON repeats the first corner at the end; the seed polygon closes by itself, so the repeat
  // is dropped.
  if (corners > 1 && ring.front() == ring.back()) --corners;
  std::vector<cv::Point> seeds;
  for (size_t i = 0; i < corners; ++i) {
    // Floor finds the pixel that holds the point: 12.7 gives 12, and -0.5 gives -1 where a cast
    // would give 0. After it wholeNumber only has the 32-bit range left to test.
    const cv::Point seed(wholeNumber(std::floor(ring[i][0].get<double>()), "GeoJSON x"),
                         wholeNumber(std::floor(ring[i][1].get<double>()), "GeoJSON y"));
    // Close corners can fall in one pixel: 10.2, 5.1 followed by 10.9, 5.9 gives (10, 5) once.
    if (seeds.empty() || seeds.back() != seed) seeds.push_back(seed);
  }
  // The last corner may share the first one's pixel only after rounding down, which the exact
  // comparison above cannot see.
  if (seeds.size() > 1 && seeds.back() == seeds.front()) seeds.pop_back();
  return seeds;
}

// The outer ring of a GeoJSON Feature or Polygon, or null when the value is neither.
const json* geometryRing(const json& value) {
  // Points into the caller's value instead of copying it, so the returned ring lives only as long
  // as that value.
  const json* geometry = &value;
  if (value.is_object() && value.value("type", json()) == "Feature") {
    if (!value.contains("geometry")) return nullptr;
    geometry = &value["geometry"];
  }
  if (!geometry->is_object() || geometry->value("type", json()) != "Polygon") return nullptr;
  const auto coordinates = geometry->find("coordinates");
  if (coordinates == geometry->end() || !coordinates->is_array() || coordinates->empty())
    return nullptr;
  // Only the first ring is used; those after it are holes.
  return &(*coordinates)[0];
}

std::vector<cv::Point> seedsFromJson(const json& value) {
  if (value.is_array()) {
    std::vector<cv::Point> seeds;
    for (const json& pair : pairs(value, "seeds"))
      seeds.emplace_back(wholeNumber(pair[0], "seed x"), wholeNumber(pair[1], "seed y"));
    return seeds;
  }
  if (const json* ring = geometryRing(value)) return ringSeeds(*ring);
  // Recursion lets "seeds" hold any accepted form, including a polygon. The nesting limit set
  // while parsing bounds its depth.
  if (value.is_object() && value.contains("seeds")) return seedsFromJson(value["seeds"]);
  throw SeedTextError(
      "seeds JSON must be a list of [x, y] pairs, an object with \"seeds\", or a GeoJSON "
      "Feature or Polygon");
}

// A sign, then digits only. (std::regex would match recursively, one stack frame a
// character, and a long enough word from a file would overflow the stack.)
bool isWholeNumber(const std::string& word) {
  // The caller passes words of at least one character; a sign with no digit after it is refused.
  const size_t digits = word[0] == '+' || word[0] == '-' ? 1 : 0;
  return word.size() > digits && word.find_first_not_of("0123456789", digits) == std::string::npos;
}

std::vector<cv::Point> seedsFromNumbers(const std::string& text) {
  std::vector<long long> values;
  size_t pos = 0;
  // A run of separators counts as one, so "40,,30" and "40, 30" both give two values.
  while ((pos = text.find_first_not_of(kSeparators, pos)) != std::string::npos) {
    // Without a later separator the search gives npos, and the minimum turns that into the end of
    // the text.
    const size_t end = std::min(text.find_first_of(kSeparators, pos), text.size());
    const std::string word = text.substr(pos, end - pos);
    if (!isWholeNumber(word))
      throw SeedTextError("seed value \"" + word + "\" is not a whole number");
    const std::string digits = word.substr(word[0] == '+' || word[0] == '-');
    // Leading zeros do not count towards the length, and an all-zero word keeps its last digit. So
    // "0007" has one significant digit and "000" also has one.
    const size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    // stoll would throw its own exception on a huge word. More than 11 significant digits cannot
    // fit 32 bits, so such a word gets a value that fails the range test below, whatever its sign.
    const long long value = digits.size() - significant > 11
                                ? std::numeric_limits<long long>::max()
                                : std::stoll(word);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
      throw SeedTextError("seed value \"" + word + "\" does not fit in 32 bits");
    values.push_back(value);
    pos = end;
  }
  if (values.size() % 2 != 0)
    throw SeedTextError("the seeds hold an odd number of values (" + std::to_string(values.size()) +
                        "): give x,y pairs");
  std::vector<cv::Point> seeds;
  for (size_t i = 0; i < values.size(); i += 2)
    seeds.emplace_back(static_cast<int>(values[i]), static_cast<int>(values[i + 1]));
  return seeds;
}

}  // namespace

std::vector<cv::Point> parseSeedText(const std::string& text) {
  // Comes before any scan or parse, so overlong text costs nothing more.
  if (text.size() > kMaxSeedText)
    throw SeedTextError("the seeds are " + std::to_string(text.size()) +
                        " characters long, more than the limit of " + std::to_string(kMaxSeedText));
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  // Blank text finds no first character, goes to the number reader and gives an empty list.
  if (first != std::string::npos && (text[first] == '[' || text[first] == '{')) {
    json value;
    try {
      // The depth is checked as the text is read, before anything that deep is made.
      value = json::parse(text, [](int depth, json::parse_event_t, json&) {
        // SeedTextError is not a parse_error, so it passes the catch below with its own message.
        if (depth > kMaxJsonDepth)
          throw SeedTextError("the seeds are nested more than " + std::to_string(kMaxJsonDepth) +
                              " deep");
        return true;
      });
    } catch (const json::parse_error& error) {
      throw SeedTextError(std::string("the seeds are not valid JSON: ") + error.what());
    }
    return seedsFromJson(value);
  }
  return seedsFromNumbers(text);
}

std::vector<cv::Point> readSeedsFile(const std::string& path) {
  const std::vector<uchar> bytes =
      readRegularFile(path, static_cast<long long>(kMaxSeedText), "seeds file");
  std::string content(bytes.begin(), bytes.end());
  // Left in place, the mark would hide an opening bracket and become part of the first word.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);  // a UTF-8 byte order mark
  try {
    // Only content errors gain the path here; readRegularFile has already named it in its own.
    return parseSeedText(content);
  } catch (const SeedTextError& error) {
    throw SeedTextError(path + ": " + error.what());
  }
}
