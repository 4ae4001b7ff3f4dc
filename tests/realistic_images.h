#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Photograph-like 8-bit test images: uneven lighting, textured surfaces, soft object
// edges, clipped highlights and sensor noise, each with a seed polygon around one
// object. They are made from integer arithmetic alone (no random generator or
// mathematical function of a library), so that they are the same images on every
// machine and with every library version, and a digest of what the stages make of
// them can be pinned.
struct RealisticImage {
  const char* name;
  cv::Mat image;
  std::vector<cv::Point> seeds;
};

// Bright, slightly blurred cells with textured insides and dark nuclei on a dimly
// lit, mottled background; 320 x 240, below the size at which the region mask changes elements.
RealisticImage cellsImage();

// A coin with a rim and a worn relief on a wood-grained table under a vignette, a
// second coin cut by the image edge; 512 x 400.
RealisticImage coinImage();

// Sky with clouds and a clipped sun over a hilly skyline, grassy ground and a dark
// boulder in front; 601 x 449, both sides odd.
RealisticImage outdoorImage();

std::vector<RealisticImage> realisticImages();
