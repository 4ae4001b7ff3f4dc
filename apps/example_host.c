/*
 * Runs the library once on a synthetic bright disk from four seeds and counts the contour pixels
 * it marks.
 */
#include <stdio.h>
#include <stdlib.h>
#include "snake.h"

int main(void) {
  enum { ROWS = 120, COLS = 160 };
  int32_t* image = malloc(sizeof(int32_t) * ROWS * COLS);
  for (int x = 0; x < COLS; ++x)          /* column-major: x * ROWS + y */
    for (int y = 0; y < ROWS; ++y)
      image[x * ROWS + y] = ((x - 80) * (x - 80) + (y - 60) * (y - 60) < 900) ? 200 : 40;
  /* Interleaved x, y pairs: 8 numbers make the 4 seeds passed below. */
  const int32_t seeds[] = {40, 20, 120, 20, 120, 100, 40, 100};
  int32_t* result = calloc((size_t)ROWS * COLS * 3, sizeof(int32_t));
  mainSnake(image, ROWS, COLS, seeds, 4, result, 3, -0.3);
  long contour = 0;
  /* Each pixel has three result values; the third is 255 on the contour. */
  for (long i = 0; i < (long)ROWS * COLS; ++i) contour += result[i * 3 + 2] == 255;
  printf("%ld contour pixels\n", contour);
  free(image);
  free(result);
  return 0;
}
