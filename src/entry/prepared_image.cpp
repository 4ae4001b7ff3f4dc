/*
 * Lets a caller prepare an image once and segment it with many seed polygons. Creation checks the
 * arguments, imports and prepares the image, and returns an owning handle. Segmentation borrows
 * that handle for the length of a call, so it must be freed only after the last such call.
 * Refusals and failures reach the caller as an outcome, since C callers cannot receive exceptions.
 */
#include "entry/call.h"
#include "entry/import.h"
#include "entry/limits.h"
#include "snake.h"

// The handle a host holds: the image work of a call, read only once made.
struct SnakeImage {
  PreparedImage prepared;
};

namespace {

SnakeImage* createImage(const int32_t* image, int32_t rows, int32_t cols, Outcome& outcome) {
  if (image == nullptr) {
    outcome = refused(SNAKE_REFUSAL_NULL_POINTER);
    return nullptr;
  }
  if (const int refusal = imageSizeRefusal(rows, cols)) {
    outcome = refused(refusal);
    return nullptr;
  }
  auto* handle = new SnakeImage{prepareImage(importImage(image, rows, cols))};
  // Nothing evolves here, so settled simply marks success.
  outcome.stop = SNAKE_STOP_SETTLED;
  return handle;
}

}  // namespace

extern "C" SNAKE_API SnakeImage* snakeImageCreate(const int32_t* image, int32_t rows,
                                                  int32_t cols, SnakeReport* report) {
  Outcome outcome;
  SnakeImage* handle = nullptr;
  try {
    handle = createImage(image, rows, cols, outcome);
  } catch (...) {
    // Drops whatever the outcome held before the throw; the handle is still null, as its
    // assignment never ran.
    outcome = Outcome{};
    outcome.stop = SNAKE_STOP_FAILED;
  }
  // A report too small for the first version's fields is left untouched.
  if (report != nullptr && report->structSize >= SNAKE_REPORT_SIZE_0_1) writeReport(outcome, *report);
  return handle;
}

extern "C" SNAKE_API void snakeImageFree(SnakeImage* image) { delete image; }

extern "C" SNAKE_API size_t snakeImageBytes(const SnakeImage* image) {
  return image == nullptr ? 0 : image->prepared.bytes();
}

extern "C" SNAKE_API void snakeImageSegment(const SnakeImage* image, const int32_t* seeds,
                                            int32_t seedCount, int32_t* result, int32_t spacing,
                                            double pressure, const SnakeOptions* options,
                                            SnakeReport* report) {
  // A null handle counts as 0 x 0 here, so that the callback below can refuse it.
  const int32_t rows = image != nullptr ? image->prepared.image.rows : 0;
  const int32_t cols = image != nullptr ? image->prepared.image.cols : 0;
  segmentingEntryPoint(options, report, result, rows, cols, [&](const PipelineSettings& settings) {
    if (image == nullptr || seeds == nullptr) return refused(SNAKE_REFUSAL_NULL_POINTER);
    if (const int refusal = seedRefusal(seeds, seedCount, spacing, pressure)) {
      return refused(refusal);
    }
    return segmentSeeds(seeds, seedCount, rows, cols, spacing, pressure, settings,
                        [&]() -> const PreparedImage& { return image->prepared; }, result);
  });
}
