#pragma once

// The settings every front end starts from, in one place for the C++ hosts; the
// Python package has the same in snake/_defaults.py, and tests hold the two together.
// Spacing 3 and pressure -0.3 outline the samples from seeds placed around the
// object; the banded solver makes spacing 3 as cheap as 5 was on the SVD.

#include "snake.h"

const int kDefaultSpacing = 3;
const double kDefaultPressure = -0.3;
const int kDefaultSolver = SNAKE_SOLVER_BANDED;
// Three seeds are the fewest that enclose anything; the library itself takes two.
const int kFewestSeeds = 3;
// The grid that snake-cli --sweep runs unless told otherwise.
const int kSweepSpacings[] = {2, 3, 5};
const double kSweepPressures[] = {-0.3, -0.2, -0.1, 0.0, 0.1};
