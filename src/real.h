// Real: the program's 6-byte binary floating-point number and its arithmetic.
//
// Layout (byte 0 first):
//   byte 0      exponent, biased by 129; 0 means the value is zero
//   bytes 1..4  fraction bits 0..31 (least significant first)
//   byte 5      bits 0..6: fraction bits 32..38; bit 7: sign (1 = negative)
// Value for an exponent byte e of 1..255: (-1)^sign * (1 + fraction / 2^39) * 2^(e - 129).
// The 40-bit significand is 2^39 + fraction.  There are no infinities, no gradual
// underflow and no not-a-number values: the range is 2^-128 .. (2 - 2^-39) * 2^126.
//
// Every operation rounds to a fixed rule, so that the same inputs give the same bits on
// every host.  The pure operations (AddReals, ...) return a value and a fault; RealSteps
// runs a computation on them under the operations' own names (RealAdd, ...), keeping
// its first fault with the location of the step that raised it.
#pragma once

#include <cstdint>

#include "codes.h"
#include "fault.h"
#include "locations.h"

// The six bytes live in one integer, byte i in bits 8i..8i+7, bits 48..63 always zero:
// a Real then travels in a register, and every field is a shift and a mask away.
struct Real {
  std::uint64_t bits;
};

inline constexpr int RealBytes = 6;

// Number of fraction bits stored; the significand has one more, the implied leading 1.
inline constexpr int RealFractionBits = 39;
inline constexpr std::uint64_t RealImpliedBit = std::uint64_t{1} << RealFractionBits;
inline constexpr std::uint64_t RealFractionMask = RealImpliedBit - 1;
inline constexpr int RealExponentBias = 129;
// Byte 0 is the exponent; the fraction follows it; the sign is the top bit of byte 5.
inline constexpr int RealFractionShift = 8;
inline constexpr std::uint64_t RealSignBit = std::uint64_t{1} << 47;
inline constexpr std::uint64_t RealExponentMask = 0xFF;

inline constexpr Real RealZero{0};

// Byte i (0..5) of the layout, and a Real made of six bytes, byte 0 first.
constexpr std::uint8_t RealByte(Real x, int i) { return static_cast<std::uint8_t>(x.bits >> (8 * i)); }
constexpr Real RealFromBytes(const std::uint8_t (&bytes)[RealBytes]) {
  std::uint64_t bits = 0;
  for (int i = RealBytes - 1; i >= 0; --i) bits = bits << 8 | bytes[i];
  return Real{bits};
}

// Field accessors.
constexpr std::uint8_t ExponentByte(Real x) { return static_cast<std::uint8_t>(x.bits & RealExponentMask); }
constexpr bool SignBit(Real x) { return (x.bits & RealSignBit) != 0; }
constexpr bool IsZero(Real x) { return (x.bits & RealExponentMask) == 0; }
constexpr std::uint64_t Fraction(Real x) { return (x.bits >> RealFractionShift) & RealFractionMask; }
// 2^39 + fraction, from 2^39 to 2^40 - 1 (meaningless for a zero).  Shifted down, the
// sign bit lands on bit 39, which the leading 1 overwrites.
constexpr std::uint64_t Significand(Real x) { return (x.bits >> RealFractionShift) | RealImpliedBit; }

// Packs sign, exponent byte (1..255) and a 40-bit significand with its leading 1 set.
constexpr Real PackReal(bool negative, std::uint8_t exponent, std::uint64_t significand) {
  return Real{std::uint64_t{exponent} | (significand & RealFractionMask) << RealFractionShift |
              (negative ? RealSignBit : 0)};
}

// 10 = 1.25 * 2^3: exponent byte 129 + 3, significand A000000000h.
inline constexpr Real RealTen = PackReal(false, 0x84, 0xA000000000);

constexpr Real WithSignFlipped(Real x) { return Real{x.bits ^ RealSignBit}; }

constexpr bool SameBits(Real x, Real y) { return x.bits == y.bits; }

// A result or its fault: code 200 (division by zero) or 205 (overflow), at NoLocation,
// since a pure operation cannot know the step it serves.
struct RealResult {
  Real value;  // meaningful only when the fault has not failed()
  Fault fault;
};

// Pure arithmetic.  Each takes any two Reals and returns the rounded result or a fault:
//  - AddReals: if right is zero, left unchanged; else if left is zero, right unchanged.
//    Otherwise the smaller operand's significand is truncated to the 48-bit window of the
//    larger (on equal exponents the right operand counts as the larger; 41 or more
//    places apart, the larger is returned unchanged), the two are added or subtracted,
//    normalised, and rounded by adding half a unit.  Equal signs give the exact sum
//    rounded to nearest, halves away from zero; different signs may come out one unit
//    further from zero because of the truncation.  Overflow at 2^127.
//  - SubtractReals: AddReals with the sign of right inverted.
//  - MultiplyReals: exact product rounded to nearest, halves away from zero.
//  - DivideReals: exact quotient rounded to nearest (no exact halves can occur);
//    200 for any zero divisor, 0 / 0 included.
// A rounded magnitude below 2^-128 gives positive zero without a fault; one of 2^127
// or more is 205.
RealResult AddReals(Real left, Real right);
RealResult SubtractReals(Real left, Real right);
RealResult MultiplyReals(Real left, Real right);
RealResult DivideReals(Real left, Real right);

// -1, 0 or +1 as left is less than, equal to or greater than right.  Different sign
// bits order by sign alone (a zero with its sign bit set is less than positive zero);
// two zeros of the same sign are equal whatever their other bits.
int RealCompare(Real left, Real right);

// The exact value of any 32-bit signed integer; 0 gives positive zero.
Real RealFromInteger(std::int32_t n);

// Whole numbers below this limit have at most 40 significant bits: Reals exactly.
inline constexpr std::uint64_t RealExactWholeLimit = std::uint64_t{1} << (RealFractionBits + 1);

// The exact value of a whole number below RealExactWholeLimit, negated when `negative`;
// 0 gives positive zero.
Real RealFromWhole(bool negative, std::uint64_t whole);

// The most fraction digits RealFromDecimal takes.  A number read with more is divided
// by 10^36 first and then by the rest, which one division need not match.
inline constexpr int MaxDecimalFractionDigits = 36;

// whole / 10^fractionDigits, negated when `negative`, for whole below
// RealExactWholeLimit and fractionDigits 0..MaxDecimalFractionDigits: the Real
// ScaleByPowerOfTen gives for RealFromWhole(false, whole) and -fractionDigits, with the
// sign put on a nonzero result.
Real RealFromDecimal(bool negative, std::uint64_t whole, int fractionDigits);

// The exact value as a double: 40 significant bits and a binary exponent of -128..126
// always fit.  Any zero gives +0.0.
double RealToDouble(Real x);

// x with its sign bit cleared, nothing else changed.
constexpr Real RealAbs(Real x) { return Real{x.bits & ~RealSignBit}; }

// PowersOfTen[j] is the Real nearest to 10^(4j), j = 0..9 (exact up to 10^16).
inline constexpr int PowersOfTenCount = 10;
extern const Real PowersOfTen[PowersOfTenCount];

// The largest |k| that ScaleByPowerOfTen accepts.
inline constexpr int MaxDecimalScale = 38;

struct ScaleResult {
  Real value;   // meaningful only when failed is false
  bool failed;  // k outside -38..38, or a result of 2^127 or more in magnitude
};

// v * 10^k for k >= 0, v / 10^-k for k < 0, where 10^n is PowersOfTen[n / 4] multiplied
// by ten n % 4 times (each product rounded as MultiplyReals rounds), and the final
// product or quotient is rounded as MultiplyReals or DivideReals rounds.  Never stops
// the run: a failure is reported to the caller.
ScaleResult ScaleByPowerOfTen(Real v, int k);

// The steps of one computation under the operations' own names, each with the
// location of its step: the pure operation's result until the first fault, which is
// kept with that location; from then on every step gives zero, so a computation only has
// to stop its loops, and its caller decides what the fault means.  RealSqr(x, at) is
// RealMul(x, x, at).
struct RealSteps {
  Fault fault = NoFault;

  bool failed() const { return fault.failed(); }

  Real RealAdd(Real left, Real right, CodeLocation at) { return Keep(AddReals(left, right), at); }
  Real RealSub(Real left, Real right, CodeLocation at) { return Keep(SubtractReals(left, right), at); }
  Real RealMul(Real left, Real right, CodeLocation at) { return Keep(MultiplyReals(left, right), at); }
  Real RealSqr(Real x, CodeLocation at) { return Keep(MultiplyReals(x, x), at); }
  Real RealDiv(Real left, Real right, CodeLocation at) { return Keep(DivideReals(left, right), at); }

 private:
  Real Keep(RealResult result, CodeLocation at) {
    if (failed()) return RealZero;
    if (result.fault.failed()) {
      fault = {result.fault.code, at};
      return RealZero;
    }
    return result.value;
  }
};
