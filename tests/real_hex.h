// Test helpers on the six bytes of a Real: a hexadecimal view, byte 0 first, so that a
// mismatch shows exactly which bits differ, the change of one byte, and exact values
// assembled from the layout by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// The Real of exactly m * 2^pow2, its six bytes assembled here from the layout (exponent
// byte biased by 129, 39 fraction bits behind the leading 1, the sign in the top bit of
// byte 5) rather than by any conversion of the program.  m must be exact in 40 bits
// once its trailing zero bits are dropped; 0 gives the all-zero pattern.
inline Real ExactReal(std::int64_t m, int pow2 = 0) {
  constexpr int Bias = 129;
  constexpr int FractionBits = 39;
  constexpr std::uint64_t LeadingBit = std::uint64_t{1} << FractionBits;
  if (m == 0) return Real{0};
  const bool negative = m < 0;
  std::uint64_t significand = negative ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  int exponent = Bias + FractionBits + pow2;
  while (significand >= 2 * LeadingBit) {
    if ((significand & 1) != 0) ADD_FAILURE() << m << " * 2^" << pow2 << " needs more than 40 bits";
    significand >>= 1;
    ++exponent;
  }
  while (significand < LeadingBit) {
    significand <<= 1;
    --exponent;
  }
  if (exponent < 1 || exponent > 255) ADD_FAILURE() << m << " * 2^" << pow2 << " is out of range";
  const std::uint64_t fraction = significand - LeadingBit;
  return Real{static_cast<std::uint64_t>(exponent) | fraction << 8 | (negative ? std::uint64_t{1} << 47 : 0)};
}

// The Real of exponent byte `exponent` and 40-bit significand (leading 1 included), the
// form in which the tables of bit patterns are written.
inline Real RealOf(std::uint8_t exponent, std::uint64_t significand, bool negative = false) {
  return ExactReal(negative ? -static_cast<std::int64_t>(significand) : static_cast<std::int64_t>(significand),
                   exponent - 129 - 39);
}

#define EXPECT_REAL(expected, actual) EXPECT_EQ(Hex(expected), Hex(actual)) << #actual
