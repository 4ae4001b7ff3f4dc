#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "evolution/evolution.h"

// The checks that keep every call of the entry points inside memory it may touch and
// inside the work it can finish. Each answers SNAKE_REFUSAL_NONE or the header's
// SNAKE_REFUSAL_* code of the first limit broken; the limits are documented there.

// Number of values in the caller's result buffer, or 0 when its size is not valid.
uint64_t resultValueCount(int32_t rows, int32_t cols);

// rows and cols of an image, or of a mask the library draws into.
int imageSizeRefusal(int32_t rows, int32_t cols);

// The arguments of mainSnake, before anything is made of them.
int argumentRefusal(const int32_t* image, int32_t rows, int32_t cols, const int32_t* seeds,
                    int32_t seedCount, const int32_t* result, int32_t spacing, double pressure);

// The seeds' arguments alone (seeds not NULL), in a call's order.
int seedRefusal(const int32_t* seeds, int32_t seedCount, int32_t spacing, double pressure);

// The start contour: at least one point and at most the solver's limit.
int startContourRefusal(const cv::Mat& contour, Solver solver);

// The length of the closed seed polygon, summed in order.
double seedPolygonPerimeter(const int32_t* seeds, int32_t seedCount);
