#pragma once

#include "evolution/evolution.h"

struct PreparedImage;
struct SeedContour;

// The region force in place of the balloon pressure: at every point a pressure whose
// sign and strength come from how much the pixel under it looks like the object (the
// core of the seed polygon) rather than its surroundings (a band outside the seeds),
// re-estimated from the contour as it moves; the contour made more rigid, its edge
// force weaker, and the loops it makes by crossing itself removed after every step.
// Changes `weights` (read from the image's cues) and `evolution` in place.
void applyRegionForce(const PreparedImage& prepared, const SeedContour& seeds,
                      WeightReader& weights, EvolutionSettings& evolution);
