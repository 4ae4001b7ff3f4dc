/*
 * Finds the width and height in the first bytes of an image file without decoding any pixels.
 * declaredImageSize picks a reader by the leading signature, and that reader takes the numbers
 * from the fixed offsets or the chain of records its format uses. The two byte-order helpers do no
 * bounds checks, so each reader compares offsets with the data size before calling them. An empty
 * result means that no size was found, not that the file is invalid.
 */
#include "image_header.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<uchar>;
using Size = std::optional<cv::Size2l>;

// Tests the length first, so short data gives false. The magic ends at its first zero byte, so it
// can hold none.
bool startsWith(const Bytes& d, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

// The caller must know that at + bytes lies within the data. At most 4 bytes fit the result; 01 2C
// gives 1 * 256 + 44 = 300.
uint32_t bigEndian(const Bytes& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | d[at + i];
  return v;
}

uint32_t littleEndian(const Bytes& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + i];
  return v;
}

// After the 8-byte signature come a 4-byte chunk length and the type at 12, so the width is at 16
// and the height at 20.
Size png(const Bytes& d) {
  if (d.size() < 24 || !startsWith(d, "IHDR", 12)) return {};
  return cv::Size2l(bigEndian(d, 16, 4), bigEndian(d, 20, 4));
}

// Walks the marker segments from just after the two-byte start marker until one is a frame header.
Size jpeg(const Bytes& d) {
  for (size_t at = 2; at + 4 <= d.size();) {
    if (d[at] != 0xFF) return {};
    const uchar marker = d[at + 1];
    if (marker == 0xFF) { ++at; continue; }  // fill byte
    // These markers stand alone, with no length field to skip by.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) { at += 2; continue; }
    const size_t length = bigEndian(d, at + 2, 2);
    // C0 to CF start a frame, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding), whose payloads hold no size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
    if (frame) {
      if (at + 9 > d.size()) return {};
      // Height comes before width in the segment, after the marker, the length and one precision
      // byte.
      return cv::Size2l(bigEndian(d, at + 7, 2), bigEndian(d, at + 5, 2));
    }
    // The length counts its own two bytes but not the marker's two: a segment at 2 with length 16
    // leads to 20. Even length 0 moves forward, so the loop ends.
    at += 2 + length;
  }
  return {};
}

Size bmp(const Bytes& d) {
  if (d.size() < 26) return {};
  const uint32_t header = littleEndian(d, 14, 4);
  // A 12-byte header is the old form with 16-bit sizes; the others are read as signed 32-bit.
  if (header == 12) return cv::Size2l(littleEndian(d, 18, 2), littleEndian(d, 20, 2));
  const auto width = static_cast<int32_t>(littleEndian(d, 18, 4));
  const auto height = static_cast<int32_t>(littleEndian(d, 22, 4));
  // A negative height means rows stored top down, so only the magnitude counts.
  return cv::Size2l(std::llabs(width), std::llabs(height));
}

// The header's whitespace-separated words, comments left out, up to `count` of them.
std::vector<std::string> pnmWords(const Bytes& d, size_t count) {
  std::vector<std::string> words;
  std::string word;
  // A word is stored when white space follows it, so one cut off at the end is not taken. The 4096
  // limit bounds the search.
  for (size_t at = 2; at < d.size() && at < 4096 && words.size() < count; ++at) {
    const char c = static_cast<char>(d[at]);
    if (c == '#') {
      while (at < d.size() && d[at] != '\n') ++at;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

Size pnm(const Bytes& d) {
  if (d[1] == '7') {  // PAM: WIDTH w HEIGHT h among its lines
    const std::vector<std::string> words = pnmWords(d, 64);
    long long width = -1, height = -1;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "WIDTH") width = std::atoll(words[i + 1].c_str());
      if (words[i] == "HEIGHT") height = std::atoll(words[i + 1].c_str());
    }
    if (width < 0 || height < 0) return {};
    return cv::Size2l(width, height);
  }
  const std::vector<std::string> words = pnmWords(d, 2);
  if (words.size() < 2) return {};
  return cv::Size2l(std::atoll(words[0].c_str()), std::atoll(words[1].c_str()));
}

Size tiff(const Bytes& d) {
  const bool little = d[0] == 'I';
  const auto read = [&](size_t at, int bytes) {
    return little ? littleEndian(d, at, bytes) : bigEndian(d, at, bytes);
  };
  if (d.size() < 8) return {};
  const size_t ifd = read(4, 4);
  if (ifd + 2 > d.size()) return {};
  const size_t entries = read(ifd, 2);
  long long width = -1, height = -1;
  // Each entry is 12 bytes. The loop stops at the declared count or at the last entry wholly
  // present.
  for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= d.size(); ++i) {
    const size_t at = ifd + 2 + 12 * i;
    const uint32_t tag = read(at, 2), type = read(at + 2, 2);
    // Type 3 is a 16-bit value at the start of the 4-byte field. In big-endian order, reading 640
    // there as four bytes would give 640 * 65536.
    const long long value = type == 3 ? read(at + 8, 2) : read(at + 8, 4);
    // Tag 256 is the image width and 257 its height; either one missing gives no size.
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  if (width < 0 || height < 0) return {};
  return cv::Size2l(width, height);
}

Size webp(const Bytes& d) {
  // The lossy form keeps each size in 14 bits; the two bits above are a scaling hint and are
  // masked off.
  if (startsWith(d, "VP8 ", 12) && d.size() >= 30)
    return cv::Size2l(littleEndian(d, 26, 2) & 0x3FFF, littleEndian(d, 28, 2) & 0x3FFF);
  if (startsWith(d, "VP8L", 12) && d.size() >= 25) {
    // The lossless form packs both sizes less one in 14 bits each, so 640 is stored as 639.
    const uint32_t bits = littleEndian(d, 21, 4);
    return cv::Size2l((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (startsWith(d, "VP8X", 12) && d.size() >= 30)
    return cv::Size2l(littleEndian(d, 24, 3) + 1LL, littleEndian(d, 27, 3) + 1LL);
  return {};
}

}  // namespace

std::optional<cv::Size2l> declaredImageSize(const std::vector<uchar>& d) {
  if (startsWith(d, "\x89PNG\r\n\x1a\n")) return png(d);
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8) return jpeg(d);
  if (startsWith(d, "BM")) return bmp(d);
  if (d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7') return pnm(d);
  if (startsWith(d, "II*") || startsWith(d, "MM")) return tiff(d);
  if (startsWith(d, "RIFF") && startsWith(d, "WEBP", 8)) return webp(d);
  return {};
}
