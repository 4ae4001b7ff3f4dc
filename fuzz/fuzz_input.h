#pragma once

// Turns arbitrary bytes into one call of mainSnake or mainSnakeWithOptions, or one
// segmentation on a prepared image, runs it with buffers of exactly the sizes the call
// may touch, and checks the result and the report against the header's promises.
// The fuzz target and the test that replays fuzz/regressions/ share this code, so a
// saved input means the same call in both.
//
// Byte layout (a missing byte reads as 0):
//   0, 1   rows - 1 and cols - 1, each taken modulo 64 (images of 1 .. 64 pixels a side);
//          the two high bits of each, byte 0's first, make the step at which the step
//          callback cancels (0: it never does)
//   2      the route and its special cases, read only when the high nibble is 0xF
//          (the call itself) or 0xE (the prepared image: snakeImageCreate, then
//          snakeImageSegment with the call's other arguments, then the same call of
//          mainSnakeWithOptions to compare with, and the library's drawing and fill of
//          the reported contour and of the seeds); any other value is the call itself
//          without special cases:
//          bit 0 replaces the size by an invalid one (byte 3 picks which),
//          bit 1 / 2 / 3 passes a null image / seed list / result
//   3      bits 0 - 2: which invalid size (used with bit 0 of byte 2 only);
//          bit 3: call mainSnakeWithOptions (quiet, no pause) instead of mainSnake
//          (on the prepared image: those options instead of none);
//          bit 4: with the banded solver; bit 5: with a step callback;
//          bits 6 - 7: the report: with room for every point, with no room, none at
//          all, or options whose structSize is too small
//   4      spacing: below 0xF0 it is 1 + value % 16, otherwise a special value
//          (0, negative, huge); a spacing that would start the contour with more
//          than 160 points, but not more than the header allows, is raised to give
//          160, since such calls only take longer
//   5      pressure: below 200 it is (value - 100) / 50, otherwise a special value
//          (NaN, infinities, huge, tiny, or the next 8 bytes as a raw double)
//   6      seed count: below 0xF0 it is value % 17 seeds; otherwise value % 16 seeds
//          are given but seedCount passes as -1 or INT32_MIN
//   7      seed origin: inside the image, near one of the 32-bit limits, or raw
//   then   per seed one opcode byte: repeat the previous seed, continue the line
//          through the previous two (collinear), a raw 32-bit point, or the origin
//          plus two signed-byte offsets (coordinates saturate at the 32-bit limits)
//   then   image mode byte (plain bytes, negative values, high bits set, constant),
//          and the pixel bytes, column by column, repeated when they run out

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "snake.h"

enum class FuzzReport { Room, NoRoom, None, OldOptions };

struct FuzzCall {
  int32_t rows = 1, cols = 1;
  bool withOptions = false, banded = false, callback = false;
  int cancelAt = 0;  // the step at which the callback cancels; 0 never
  FuzzReport report = FuzzReport::Room;
  bool nullImage = false, nullSeeds = false, nullResult = false;
  bool prepared = false;  // through a prepared image, compared with the call itself
  std::vector<int32_t> image;  // rows * cols values when the size is valid, else none
  std::vector<int32_t> seeds;  // interleaved x, y of every seed given
  int32_t seedCount = 0;       // as passed, which may disagree with seeds.size() / 2
  int32_t spacing = 1;
  double pressure = 0.0;
};

FuzzCall decodeFuzzCall(const uint8_t* data, size_t size);

struct FuzzOutcome {
  std::vector<int32_t> result;  // empty when null or of no valid size
  bool reported = false;        // a report was passed
  SnakeReport report{};         // as the call left it
  std::vector<float> points;    // the points it reported, when they fitted
  std::string callbackFault;    // what the step callback saw wrong, if anything
  int callbackSteps = 0;
  // The prepared image's route: whether snakeImageCreate made an image, and where its
  // segmentation, the library's drawing or its fill broke their promises, if anywhere.
  bool imagePrepared = false;
  std::string preparedFault;
};

// Runs the call on copies of its buffers, each allocated with exactly its size so
// that the address sanitizer sees any access beyond it. The result buffer starts
// filled with a non-zero value. On the prepared image's route the outcome is the
// segmentation's, and the comparisons with the call itself are made here.
FuzzOutcome runFuzzCall(const FuzzCall& call);

// Empty when the outcome keeps the header's promises: every value of the result 0
// except the third value of contour pixels, which is 255, nothing drawn at all for a
// call whose arguments are outside the documented limits (and the result untouched
// when there is no prepared image to know its size from), and a report that agrees;
// on the prepared image's route, also exactly the call's own result and report.
// Otherwise says what is wrong.
std::string outcomeFault(const FuzzCall& call, const FuzzOutcome& outcome);
