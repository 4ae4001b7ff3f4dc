#pragma once

// The settings every front end starts from, in one place for the C++ hosts; the
// Python package has the same in snake/_defaults.py, and tests hold the two together.
// Of the sweep's grid, spacing 2 and pressure -0.3 outline the most objects of
// scikit-image's photographs from seeds placed loosely around them (21 of its 24
// coins against 6 at spacing 3, the cell, the cameraman's head, the astronaut's
// face with some hair) and the samples; the banded solver keeps spacing 2 cheap.

#include "snake.h"

const int kDefaultSpacing = 2;
const double kDefaultPressure = -0.3;
const int kDefaultSolver = SNAKE_SOLVER_BANDED;
// The region force outlines more objects of real photographs than mainSnake's model
// (see docs/quality.md); the sweep's grid is the classic model's.
const int kDefaultMode = SNAKE_MODE_REGION;
// Three seeds are the fewest that enclose anything; the library itself takes two.
const int kFewestSeeds = 3;
// The largest image file a front end reads, and the most pixels it may declare
// (2048 x 2048, or the same count in any shape); both are checked before decoding.
const long long kMaxImageFileBytes = 32LL * 1024 * 1024;
const long long kMaxImagePixels = 2048LL * 2048;
// Seed text (and a seeds file) of at most this many characters, and seeds JSON nested
// at most this deep, both checked before it is parsed.
const size_t kMaxSeedText = 1024 * 1024;
const int kMaxJsonDepth = 64;
// The grid that snake-cli --sweep runs unless told otherwise.
const int kSweepSpacings[] = {2, 3, 5};
const double kSweepPressures[] = {-0.3, -0.2, -0.1, 0.0, 0.1};
