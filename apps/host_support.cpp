/*
 * Converts between OpenCV matrices and the flat buffers of the snake library, and loads images
 * under byte and pixel limits. A segmentation passes through columnMajorValues and seedPairs into
 * mainSnake and back through contourMask. Pixel (x, y) is value x * rows + y of the input, and the
 * result holds three values for it. An image passes through readRegularFile, a look at its header
 * and then the decoder, with the pixel limit tested on both sides of decoding.
 */
#include "host_support.h"

#include "image_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "snake.h"

std::vector<int32_t> columnMajorValues(const cv::Mat& grey) {
  // The cast comes before the product, so the count is not computed in int.
  std::vector<int32_t> values(static_cast<size_t>(grey.rows) * grey.cols);
  for (int x = 0; x < grey.cols; ++x)
    for (int y = 0; y < grey.rows; ++y)
      values[static_cast<size_t>(x) * grey.rows + y] = grey.at<uchar>(y, x);
  return values;
}

std::vector<int32_t> seedPairs(const std::vector<cv::Point>& seeds) {
  std::vector<int32_t> pairs;
  for (const auto& p : seeds) pairs.insert(pairs.end(), {p.x, p.y});
  return pairs;
}

cv::Mat contourMask(const std::vector<int32_t>& result, int rows, int cols) {
  cv::Mat mask(rows, cols, CV_8UC1);
  // The third value of each pixel's three marks the contour; any nonzero value becomes 255.
  for (int x = 0; x < cols; ++x)
    for (int y = 0; y < rows; ++y)
      mask.at<uchar>(y, x) = result[(static_cast<size_t>(x) * rows + y) * 3 + 2] ? 255 : 0;
  return mask;
}

cv::Mat filledRegion(const cv::Mat& contour) {
  // The fill works in place, so it gets a copy. A clone also has its rows back to back, which
  // matters because no row stride is passed.
  cv::Mat region = contour.clone();
  if (snakeFillRegion(region.rows, region.cols, region.ptr<uint8_t>(), 255) != SNAKE_REFUSAL_NONE)
    throw std::runtime_error("libsnake could not fill the region");
  return region;
}

namespace {

std::string fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

}  // namespace

std::vector<uchar> readRegularFile(const std::string& path, long long maxBytes,
                                   const std::string& what) {
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("cannot read " + what + " " + path + ": " + why);
  };
  // Used twice, on the path and then on the open descriptor, because the path may come to name
  // another file in between.
  const auto check = [&](const struct stat& status) {
    if (!S_ISREG(status.st_mode)) throw fail("it is " + fileKind(status.st_mode) + ", not a regular file");
    if (status.st_size > maxBytes)
      throw fail("it is " + std::to_string(status.st_size) + " bytes, more than the limit of " +
                 std::to_string(maxBytes));
  };
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) throw fail(std::strerror(errno));
  check(status);
  // O_NONBLOCK keeps the open from hanging if a FIFO took the file's place after the first check,
  // and O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw fail(std::strerror(errno));
  std::vector<uchar> data;
  try {
    if (fstat(fd, &status) != 0) throw fail(std::strerror(errno));
    check(status);
    // The size just checked fixes the buffer, so a file that grows during the read still cannot
    // exceed maxBytes.
    data.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t got = read(fd, data.data() + done, data.size() - done);
      // A signal interrupted the read before any byte arrived, so it is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw fail(std::strerror(errno));
      // The file became shorter after fstat; the resize below drops the unread tail.
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    data.resize(done);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return data;
}

cv::Mat readGreyImage(const std::string& path, long long maxBytes, long long maxPixels) {
  const std::vector<uchar> data = readRegularFile(path, maxBytes, "image");
  const std::string name = "cannot decode image " + path + ": ";
  if (data.empty()) throw std::runtime_error(name + "the file is empty");
  const std::string tooLarge =
      "it has more than " + std::to_string(maxPixels) + " pixels, the limit";
  // OpenCV's own limit is read from the environment once, as it loads, so the header is
  // read here: a file declaring too many pixels is refused before they are allocated.
  if (const auto size = declaredImageSize(data))
    if (size->width * size->height > maxPixels) throw std::runtime_error(name + tooLarge);
  cv::Mat grey;
  try {
    grey = cv::imdecode(data, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception&) {
    throw std::runtime_error(name + "not an image file that OpenCV reads");
  }
  // The decoder reports failure either by an exception or by an empty matrix, so both are handled.
  if (grey.empty()) throw std::runtime_error(name + "not an image file that OpenCV reads (PNG, JPEG, TIFF, BMP, ...)");
  // Covers formats whose header declaredImageSize does not recognise, and files that decode larger
  // than they declare.
  if (static_cast<long long>(grey.total()) > maxPixels) throw std::runtime_error(name + tooLarge);
  return grey;
}

cv::Mat segmentImage(const cv::Mat& grey, const std::vector<cv::Point>& seeds, int spacing,
                     double pressure) {
  const std::vector<int32_t> values = columnMajorValues(grey);
  const std::vector<int32_t> pairs = seedPairs(seeds);
  std::vector<int32_t> result(values.size() * 3);
  mainSnake(values.data(), grey.rows, grey.cols, pairs.data(),
            static_cast<int32_t>(seeds.size()), result.data(), spacing, pressure);
  return contourMask(result, grey.rows, grey.cols);
}
