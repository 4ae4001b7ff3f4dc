#pragma once

// What the entry points that segment share: reading the caller's options, the
// outcome of a call and its report, and the frame that keeps every failure inside
// the library.

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

#include "entry/pipeline.h"
#include "snake.h"

// What a call tells its caller besides the result buffer.
struct Outcome {
  int32_t stop = SNAKE_STOP_REFUSED;
  int32_t refusal = SNAKE_REFUSAL_NONE;
  int32_t steps = 0;
  int32_t startPoints = 0;
  double edgeStrength = 0;
  double separation = 0;
  int32_t warnings = 0;  // SNAKE_WARNING_* bits
  cv::Mat contour;  // the final contour, N x 2 floats
};

Outcome refused(int refusal);

// The caller's options as pipeline settings; false when they cannot be read.
bool readOptions(const SnakeOptions* options, PipelineSettings& settings, bool& quiet);

// The seeds' part of a call whose arguments passed their checks, on an image of
// rows x cols that `prepared` makes (or has made) when the start contour is accepted:
// the start contour's check, the zeroed result (when not NULL), the evolution and the
// drawing.
Outcome segmentSeeds(const int32_t* seeds, int32_t seedCount, int32_t rows, int32_t cols,
                     int32_t spacing, double pressure, const PipelineSettings& settings,
                     const std::function<const PreparedImage&()>& prepared, int32_t* result);

// One segmenting entry point: reads the options, writes "a1" unless quiet, runs `body`
// with the settings when the report can be written, zeroes the result of a refused or
// failed call (rows x cols, when result is not NULL and the size is valid) and writes
// the report. Nothing escapes into the host.
void segmentingEntryPoint(const SnakeOptions* options, SnakeReport* report, int32_t* result,
                          int32_t rows, int32_t cols,
                          const std::function<Outcome(const PipelineSettings&)>& body);

// Writes the fields of `outcome` that lie within the report's structSize (at least
// the first version's).
void writeReport(const Outcome& outcome, SnakeReport& report);
