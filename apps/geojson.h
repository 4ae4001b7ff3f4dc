#pragma once

// The final contour as a GeoJSON Feature, as every front end writes it (the Python
// package's Segmentation.geojson() writes the same): the closed Polygon of the points
// in pixel coordinates (x right, y down, the first point repeated at the end), each
// coordinate the shortest decimal that reads back as its float, and as properties
// the stop, steps, spacing, pressure, solver and mode.

#include <string>

#include "snake_run.h"

std::string geojsonFeature(const SnakeRun& run, int spacing, double pressure, int solver,
                           int mode);
