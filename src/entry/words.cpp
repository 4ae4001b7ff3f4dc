/*
 * Turns the numeric codes of the C interface into English text and reports the library's version.
 * Each lookup returns a string literal, so callers must neither free nor change it, and it stays
 * valid for the life of the library. A code without an entry gets a fallback text, not a null
 * pointer, so the result can be printed unchecked.
 */
#include "evolution/evolution.h"
#include "snake.h"

// The # operator quotes its argument as written, without expanding macros in it.
#define SNAKE_TEXT(x) #x
// This extra level expands the arguments before they are quoted: 1, 2 and 3 give "1" "." "2" "."
// "3", which the compiler joins to "1.2.3". Using SNAKE_TEXT directly would give the macro names
// instead.
#define SNAKE_VERSION_TEXT(major, minor, patch) \
  SNAKE_TEXT(major) "." SNAKE_TEXT(minor) "." SNAKE_TEXT(patch)

extern "C" SNAKE_API uint32_t snakeVersionNumber(void) { return SNAKE_VERSION_NUMBER; }

extern "C" SNAKE_API const char* snakeVersionString(void) {
  return SNAKE_VERSION_TEXT(SNAKE_VERSION_MAJOR, SNAKE_VERSION_MINOR, SNAKE_VERSION_PATCH);
}

extern "C" SNAKE_API const char* snakeStopName(int32_t stop) {
  switch (stop) {
    case SNAKE_STOP_SETTLED: return "settled";
    case SNAKE_STOP_STEP_LIMIT: return "step limit";
    case SNAKE_STOP_EXCEEDED: return "exceeded";
    case SNAKE_STOP_COLLAPSED: return "collapsed";
    case SNAKE_STOP_CANCELLED: return "cancelled";
    case SNAKE_STOP_REFUSED: return "refused";
    case SNAKE_STOP_FAILED: return "failed";
  }
  return "unknown";
}

// The text comes from the evolution's own stopLine, so it matches what that writes to standard
// output, less the line end. Other stops write no line and give an empty string.
extern "C" SNAKE_API const char* snakeStopLine(int32_t stop) {
  if (stop == SNAKE_STOP_EXCEEDED) return stopLine(StopReason::Exceeded);
  if (stop == SNAKE_STOP_COLLAPSED) return stopLine(StopReason::Collapsed);
  return "";
}

// Only stops that a change of input may cure have advice; for the rest, such as settled or
// cancelled, the result is empty.
extern "C" SNAKE_API const char* snakeStopAdvice(int32_t stop) {
  switch (stop) {
    case SNAKE_STOP_COLLAPSED:
      return "the contour collapsed: try a pressure nearer 0 or positive, a smaller spacing, "
             "or seeds closer to the object";
    case SNAKE_STOP_EXCEEDED:
      return "the contour grew past its limit of 5 times its start points: try a pressure "
             "nearer 0 or negative";
    case SNAKE_STOP_FAILED:
      return "libsnake could not finish the call (out of memory): try a smaller image or a "
             "larger spacing";
  }
  return "";
}

extern "C" SNAKE_API const char* snakeRefusalName(int32_t refusal) {
  switch (refusal) {
    // Handled apart from the fallback below, which would call a successful call refused.
    case SNAKE_REFUSAL_NONE: return "";
    case SNAKE_REFUSAL_OPTIONS: return "the options are not readable (structSize, solver or mode)";
    case SNAKE_REFUSAL_NULL_POINTER: return "an image, seed or result pointer is NULL";
    case SNAKE_REFUSAL_IMAGE_SIZE:
      // The limit is the largest 32-bit signed integer: 46340 x 46340 pixels fit, 46341 x 46341 do
      // not.
      return "the image must have at least 1 row and 1 column and at most 2147483647 pixels";
    case SNAKE_REFUSAL_SEED_COUNT:
      return "the seed polygon needs at least 2 seeds (give 3 or more around the object)";
    case SNAKE_REFUSAL_EQUAL_FIRST_SEEDS: return "the first two seeds must differ";
    case SNAKE_REFUSAL_SPACING: return "spacing must be at least 1";
    // The bound is about the largest finite float, the type in which the contour's pressure
    // weights are stored.
    case SNAKE_REFUSAL_PRESSURE: return "pressure must be finite and at most 3.402823e+38 in size";
    case SNAKE_REFUSAL_SEED_PERIMETER:
      return "the seed polygon is longer than the library's limit of 1048576 pixels";
    case SNAKE_REFUSAL_CONTOUR_TOO_SHORT:
      return "the seed polygon is too short to keep a contour point at this spacing";
    case SNAKE_REFUSAL_CONTOUR_POINTS:
      return "the seed polygon makes a start contour of more points than the solver's limit; "
             "use a larger spacing";
  }
  // An unlisted code still reads as a refusal rather than as the empty text of no refusal.
  return "the library refused the call";
}

// The whole value is compared with one code at a time, so pass a single warning; a value equal to
// none of them gives an empty string.
extern "C" SNAKE_API const char* snakeWarningAdvice(int32_t warning) {
  switch (warning) {
    case SNAKE_WARNING_ON_BORDER:
      return "the contour ran into the image border: try a pressure nearer 0 or negative, or "
             "seeds closer around the object";
    case SNAKE_WARNING_WHOLE_IMAGE:
      return "the contour encloses nearly the whole image: try a pressure nearer 0 or "
             "negative";
    case SNAKE_WARNING_SEEDS_OUTSIDE:
      return "most seeds lie outside the image: try seeds around the object, inside the image";
    case SNAKE_WARNING_NO_SEPARATION:
      return "the grey levels just inside and just outside the contour hardly differ, so it "
             "may not follow the object's outline: try the other mode (region or classic) or "
             "seeds closer around the object";
    case SNAKE_WARNING_WEAK_EDGE:
      return "the contour lies on hardly any edge of the image: check the outline, and try "
             "the other mode (region or classic) or seeds closer around the object";
    case SNAKE_WARNING_AT_SEEDS:
      return "the contour stayed close to the seeds, held by texture or edges on the way "
             "(as it should when the seeds lie on the outline already): try the other mode "
             "(region or classic) or seeds closer around the object";
  }
  return "";
}
