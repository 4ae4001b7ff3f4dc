#pragma once

#include "host_support.h"

// A noisy bright disk in the middle of a side x side image, with its seed ring, the
// same scene at every size scaled from the 160 x 160 sample.
inline Scene noisyDiskScene(int side) {
  const double scale = side / 160.0;
  SceneSpec spec;
  spec.size = {side, side};
  spec.centre = {side / 2.0, side / 2.0};
  spec.halfAxes = {35 * scale, 35 * scale};
  spec.seedMargin = 20 * scale;
  return makeScene(spec);
}
