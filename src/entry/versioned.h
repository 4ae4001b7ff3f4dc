#pragma once

// The caller's structs that grow from version to version: each is read and written as
// far as its structSize holds whole fields, the fields beyond keeping their defaults.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "snake.h"

// Where the fields end: the first version's fields as one, then every later field.
inline constexpr std::initializer_list<size_t> kOptionsFieldEnds = {SNAKE_OPTIONS_SIZE_0_1,
                                                                    SNAKE_OPTIONS_SIZE_0_2};
inline constexpr std::initializer_list<size_t> kReportFieldEnds = {
    SNAKE_REPORT_SIZE_0_1, offsetof(SnakeReport, edgeStrength) + sizeof(double),
    offsetof(SnakeReport, warnings) + sizeof(int32_t), SNAKE_REPORT_SIZE_0_2};
inline constexpr std::initializer_list<size_t> kCheckFieldEnds = {SNAKE_CHECK_SIZE_0_2};

// The bytes of the whole fields within `structSize`, at most the struct's own size.
inline size_t wholeFieldBytes(size_t structSize, std::initializer_list<size_t> fieldEnds) {
  size_t bytes = 0;
  for (const size_t end : fieldEnds)
    if (end <= structSize) bytes = std::max(bytes, end);
  return bytes;
}

// The caller's struct as this version's, later fields zero (their defaults).
template <typename T>
T readVersioned(const T& given, std::initializer_list<size_t> fieldEnds) {
  T full{};
  std::memcpy(&full, &given, wholeFieldBytes(given.structSize, fieldEnds));
  return full;
}

// This version's struct into the caller's, as far as its structSize goes.
template <typename T>
void writeVersioned(const T& full, T& given, std::initializer_list<size_t> fieldEnds) {
  std::memcpy(&given, &full, wholeFieldBytes(given.structSize, fieldEnds));
}
