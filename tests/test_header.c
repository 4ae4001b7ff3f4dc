/* Compiled as C99 only: the public header must be usable from a C host. */
#include "snake.h"

void (*const snake_entry_point)(const int32_t*, int32_t, int32_t, const int32_t*, int32_t,
                                int32_t*, int32_t, double) = mainSnake;
