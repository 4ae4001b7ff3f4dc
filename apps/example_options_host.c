/*
 * Runs the snake on a synthetic disk with a step callback and a report, then prints how the run
 * stopped and the start of its polygon. The settings start from a preset, and the exit status
 * comes from the stop reason in the report.
 */
#include <stdio.h>
#include <stdlib.h>
#include "snake.h"

/* Called after every snake step: print its size now and then; return 1 to stop. */
static int watch(void* userData, int32_t step, const float* points, int32_t pointCount) {
  (void)userData;
  if (step % 10 == 0) {
    printf("step %d: %d points, first at (%.1f, %.1f)\n", (int)step, (int)pointCount, points[0],
           points[1]);
  }
  return 0;
}

int main(void) {
  enum { ROWS = 120, COLS = 160 };
  int32_t* image = malloc(sizeof(int32_t) * ROWS * COLS);
  for (int x = 0; x < COLS; ++x)          /* column-major: x * ROWS + y */
    for (int y = 0; y < ROWS; ++y)
      image[x * ROWS + y] = ((x - 80) * (x - 80) + (y - 60) * (y - 60) < 900) ? 200 : 40;
  const int32_t seeds[] = {40, 20, 120, 20, 120, 100, 40, 100};
  int32_t* result = calloc((size_t)ROWS * COLS * 3, sizeof(int32_t));

  SnakeOptions options = SNAKE_OPTIONS_FAST;  /* banded solver, no pause, quiet */
  options.onStep = watch;
  /* Two floats a point, so this array holds the 4096 points announced as the capacity below. */
  float points[2 * 4096];
  SnakeReport report = {0};
  report.structSize = sizeof report;
  report.pointCapacity = 4096;
  report.points = points;
  mainSnakeWithOptions(image, ROWS, COLS, seeds, 4, result, 3, -0.3, &options, &report);

  if (report.stop == SNAKE_STOP_REFUSED) {
    printf("refused: limit %d\n", (int)report.refusal);
  } else if (report.pointCount <= report.pointCapacity) {
    /* Reached only when the polygon fitted the buffer; points holds x at 2 * i and y at 2 * i + 1. */
    printf("stop %d after %d steps, polygon of %d points:", (int)report.stop, (int)report.steps,
           (int)report.pointCount);
    for (int i = 0; i < report.pointCount && i < 3; ++i) {
      printf(" (%.1f, %.1f)", points[2 * i], points[2 * i + 1]);
    }
    printf(" ...\n");
  }
  free(image);
  free(result);
  /* A settled contour and one that used up its steps both count as success. */
  return report.stop == SNAKE_STOP_SETTLED || report.stop == SNAKE_STOP_STEP_LIMIT ? 0 : 1;
}
