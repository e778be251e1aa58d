// Test helpers on the six bytes of a Real: a hexadecimal view, byte 0 first, so that a
// mismatch shows exactly which bits differ, and the change of one byte.
#pragma once

#include <string>

#include "real.h"

inline std::string Hex(Real x) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < RealBytes; ++i) {
    const std::uint8_t byte = RealByte(x, i);
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// x with byte i (0..5) replaced by `value`.
inline Real WithByte(Real x, int i, std::uint8_t value) {
  std::uint8_t bytes[RealBytes];
  for (int j = 0; j < RealBytes; ++j) bytes[j] = RealByte(x, j);
  bytes[i] = value;
  return RealFromBytes(bytes);
}

#define EXPECT_REAL(expected, actual) EXPECT_EQ(Hex(expected), Hex(actual)) << #actual
