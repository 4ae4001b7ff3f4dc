/*
 * Segments one image from start to finish for C callers. The arguments are checked first, and
 * segmentSeeds then receives the seeds together with a callback that imports and prepares the
 * image, so that work waits until the callback is called. The shorter entry point is the same call
 * with no options and no report.
 */
#include <optional>

#include "entry/call.h"
#include "entry/import.h"
#include "entry/limits.h"
#include "snake.h"

extern "C" SNAKE_API void mainSnakeWithOptions(const int32_t* image, int32_t rows, int32_t cols,
                                               const int32_t* seeds, int32_t seedCount,
                                               int32_t* result, int32_t spacing, double pressure,
                                               const SnakeOptions* options, SnakeReport* report) {
  segmentingEntryPoint(options, report, result, rows, cols, [&](const PipelineSettings& settings) {
    // Every limit is decided from the arguments alone, before any image work.
    if (const int refusal = argumentRefusal(image, rows, cols, seeds, seedCount, result, spacing,
                                            pressure)) {
      return refused(refusal);
    }
    // Declared outside the callback because the callback returns a reference to the image it
    // holds; a local inside it would be gone on return.
    std::optional<PreparedImage> prepared;
    return segmentSeeds(seeds, seedCount, rows, cols, spacing, pressure, settings,
                        [&]() -> const PreparedImage& {
                          return prepared.emplace(prepareImage(importImage(image, rows, cols)));
                        },
                        result);
  });
}

extern "C" SNAKE_API void mainSnake(const int32_t* image, int32_t rows, int32_t cols,
                                    const int32_t* seeds, int32_t seedCount, int32_t* result,
                                    int32_t spacing, double pressure) {
  mainSnakeWithOptions(image, rows, cols, seeds, seedCount, result, spacing, pressure, nullptr,
                       nullptr);
}
