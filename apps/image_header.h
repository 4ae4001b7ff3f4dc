#pragma once

// The size an image file declares in its header, read without decoding it, so that a
// file declaring more pixels than a front end takes is refused before the decoder
// allocates them.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// Width and height from the header of a PNG, JPEG, BMP, PNM (PBM, PGM, PPM, PAM),
// TIFF or WebP file; nothing for another format or a header cut short.
std::optional<cv::Size2l> declaredImageSize(const std::vector<uchar>& data);
