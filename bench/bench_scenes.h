#pragma once

#include "scenes.h"

// A noisy bright disk in the middle of a side x side image, with its seed ring, the
// same scene at every size scaled from the 160 x 160 sample.
inline Scene noisyDiskScene(int side) {
  const double scale = side / 160.0;
  SceneSpec layout;
  layout.size = {side, side};
  layout.centre = {side / 2.0, side / 2.0};
  layout.halfAxes = {35 * scale, 35 * scale};
  layout.seedMargin = 20 * scale;
  return makeScene(layout);
}
