// The bridge between the program's Real and the tests' exact model: the six bytes of a
// Real as the model's bytes and back, a hexadecimal view (byte 0 first, so that a
// mismatch shows exactly which bits differ), the change of one byte, exact values
// assembled by the model from the layout, a fault's location as text, and (where GMP
// is) a Real's exact value and the Real nearest to a rational.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "exact_model.h"
#include "real.h"

inline model::Bytes BytesOf(Real x) {
  model::Bytes b{};
  for (int i = 0; i < RealBytes; ++i) b[static_cast<std::size_t>(i)] = RealByte(x, i);
  return b;
}

inline Real ToReal(const model::Bytes& b) {
  std::uint8_t bytes[RealBytes];
  for (int i = 0; i < RealBytes; ++i) bytes[i] = b[static_cast<std::size_t>(i)];
  return RealFromBytes(bytes);
}

inline std::string Hex(Real x) { return model::Hex(BytesOf(x)); }

// x with byte i (0..5) replaced by `value`.
inline Real WithByte(Real x, int i, std::uint8_t value) {
  model::Bytes b = BytesOf(x);
  b[static_cast<std::size_t>(i)] = value;
  return ToReal(b);
}

// The Real of the model's encoding of sign, exponent byte and 40-bit significand (any
// bits: see model::Encode).
inline Real Make(bool negative, int exponent, std::uint64_t significand) {
  return ToReal(model::Encode(negative, exponent, significand));
}

// The Real of exactly m * 2^pow2 (see model::Exactly).
inline Real ExactReal(std::int64_t m, int pow2 = 0) { return ToReal(model::Exactly(m, pow2)); }

// The Real of exponent byte `exponent` and 40-bit significand (leading 1 included).
inline Real RealOf(std::uint8_t exponent, std::uint64_t significand, bool negative = false) {
  return ToReal(model::Pattern(exponent, significand, negative));
}

// A location as the report line prints it, "SSSS:OOOO".
inline std::string Where(CodeLocation at) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{at.segment}, unsigned{at.offset});
  return text;
}

#if __has_include(<gmpxx.h>)
// The exact value of a Real (0 for any zero), and the Real nearest to q, an exact half
// rounded away from zero; q must round into the range.
inline mpq_class ExactValue(Real x) { return model::ValueOf(BytesOf(x)); }
inline Real NearestReal(const mpq_class& q) { return ToReal(model::NearestValue(q)); }
#endif

#define EXPECT_REAL(expected, actual) EXPECT_EQ(Hex(expected), Hex(actual)) << #actual
