#include "geojson.h"

#include <charconv>

#include <nlohmann/json.hpp>


namespace {

// The float as the shortest decimal that reads back as it, widened to double so that
// the JSON writer keeps those digits.
double shortest(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::stod(std::string(text, written.ptr));
}

}  // namespace

std::string geojsonFeature(const SnakeRun& run, int spacing, double pressure, int solver,
                           int mode) {
  nlohmann::json ring = nlohmann::json::array();
  for (const cv::Point2f& p : run.points) ring.push_back({shortest(p.x), shortest(p.y)});
  if (!ring.empty()) ring.push_back(ring.front());
  const nlohmann::json feature = {
      {"type", "Feature"},
      {"geometry", {{"type", "Polygon"}, {"coordinates", nlohmann::json::array({ring})}}},
      {"properties",
       {{"stop", snakeStopName(run.stop)}, {"steps", run.steps}, {"spacing", spacing},
        {"pressure", pressure}, {"solver", solverName(solver)}, {"mode", modeName(mode)}}}};
  return feature.dump() + "\n";
}
