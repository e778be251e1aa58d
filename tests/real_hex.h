// Test helper: a Real shown as its six bytes in hexadecimal, byte 0 first, so that a
// mismatch shows exactly which bits differ.
#pragma once

#include <string>

#include "real.h"

inline std::string Hex(Real x) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : x.bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

#define EXPECT_REAL(expected, actual) EXPECT_EQ(Hex(expected), Hex(actual)) << #actual
