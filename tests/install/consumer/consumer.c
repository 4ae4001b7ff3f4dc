/* A program outside the source tree that uses an installed libsnake: one call of
 * mainSnake, then the library's description of itself, which names the file the
 * loader chose. */
#include <stdio.h>

#include "snake.h"

int main(void) {
  enum { ROWS = 40, COLS = 40 };
  static int32_t image[ROWS * COLS], result[ROWS * COLS * 3];
  const int32_t seeds[] = {5, 5, 34, 5, 34, 34, 5, 34};
  mainSnake(image, ROWS, COLS, seeds, 4, result, 3, 0.0);
  long marked = 0;
  for (long i = 2; i < (long)ROWS * COLS * 3; i += 3) marked += result[i] == 255;
  printf("%s\n%ld contour pixels\n", snakeBuildInfo(), marked);
  return 0;
}
