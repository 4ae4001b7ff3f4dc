#pragma once

// What a host program needs around mainSnake: the column-major buffers of the C
// interface, images read from files, the contour read back from the result and the
// region it encloses. The command-line tool links these; the test support does not.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// An 8-bit grey image as the column-major values mainSnake reads.
std::vector<int32_t> columnMajorValues(const cv::Mat& grey);

// Seeds as the interleaved (x, y) pairs mainSnake reads.
std::vector<int32_t> seedPairs(const std::vector<cv::Point>& seeds);

// The contour pixels of a result buffer as an 8-bit mask (255 on the contour).
cv::Mat contourMask(const std::vector<int32_t>& result, int rows, int cols);

// The pixels on and inside the closed contour of a mask (255), as the library fills
// them: everything that the outside cannot reach through 4-connected zero pixels.
cv::Mat filledRegion(const cv::Mat& contour);

// The bytes of a regular file of at most maxBytes, both checked before it is read (a
// FIFO would block, a device never end), and again on what was opened. Throws
// std::runtime_error "cannot read WHAT PATH: why".
std::vector<uchar> readRegularFile(const std::string& path, long long maxBytes,
                                   const std::string& what);

// An image file as 8-bit grey (colour converted), its cost bounded before it is read:
// a path that is not a regular file (a FIFO would block, a device never end), a file
// of more than maxBytes and one declaring more than maxPixels are refused. Throws
// std::runtime_error with one line naming the path and saying why: missing,
// unreadable, refused or not decodable.
cv::Mat readGreyImage(const std::string& path, long long maxBytes, long long maxPixels);

// Calls mainSnake on an 8-bit image and returns the contour mask.
cv::Mat segmentImage(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                     double pressure);
