// The tests' exact model of the number type: its six-byte layout and its rounding rules,
// written from the rules alone and sharing no code with the program (no header of the
// program is included).  Values are six bytes, byte 0 first; their arithmetic is exact,
// on GMP integers and rationals.  exact_model_test.cpp checks the model once against
// values worked out by hand.
//
// [Windows] The cross build has no GMP: the layout half stands alone, the rational half
// is there only where <gmpxx.h> is.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace model {

// ---------------------------------------------------------------------------------------
// The layout.
//   byte 0      exponent, biased by 129; 0 means the value is zero
//   bytes 1..4  fraction bits 0..31, least significant first
//   byte 5      bits 0..6: fraction bits 32..38; bit 7: the sign (1 = negative)
// A nonzero value is significand * 2^(exponent - 129 - 39), the 40-bit significand
// being 2^39 + fraction.

using Bytes = std::array<std::uint8_t, 6>;

inline constexpr int Bias = 129;
inline constexpr int SignificandBits = 40;
inline constexpr std::uint64_t LeadingBit = std::uint64_t{1} << (SignificandBits - 1);  // 2^39
inline constexpr std::uint64_t AllOnes = (std::uint64_t{1} << SignificandBits) - 1;      // 2^40 - 1
inline constexpr int MinExponentByte = 1;
inline constexpr int MaxExponentByte = 255;
// A value with exponent byte e and significand s is s * 2^(e - ValueShift).
inline constexpr int ValueShift = Bias + SignificandBits - 1;  // 168
inline constexpr std::uint8_t SignMask = 0x80;

// The bytes of sign, exponent byte (0..255) and a 40-bit significand whose leading bit,
// not stored, is set.
constexpr Bytes Encode(bool negative, int exponent, std::uint64_t significand) {
  Bytes b{};
  b[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(significand >> (8 * i));
  b[5] = static_cast<std::uint8_t>(((significand >> 32) & 0x7F) | (negative ? SignMask : 0u));
  return b;
}

constexpr int ExponentOf(const Bytes& b) { return b[0]; }
constexpr bool NegativeOf(const Bytes& b) { return (b[5] & SignMask) != 0; }
constexpr bool IsZero(const Bytes& b) { return b[0] == 0; }  // whatever the other bytes hold
// 2^39 + fraction (meaningless for a zero).
constexpr std::uint64_t SignificandOf(const Bytes& b) {
  std::uint64_t s = LeadingBit | std::uint64_t{static_cast<std::uint8_t>(b[5] & 0x7F)} << 32;
  for (int i = 0; i < 4; ++i) s |= std::uint64_t{b[static_cast<std::size_t>(1 + i)]} << (8 * i);
  return s;
}
constexpr Bytes Negated(Bytes b) {
  b[5] = static_cast<std::uint8_t>(b[5] ^ SignMask);
  return b;
}

inline constexpr Bytes AllZero{};
inline constexpr Bytes Largest = Encode(false, MaxExponentByte, AllOnes);  // (2 - 2^-39) * 2^126
inline constexpr Bytes Smallest = Encode(false, MinExponentByte, LeadingBit);  // 2^-128

// 2^n, n from -128 to 126.
constexpr Bytes PowerOfTwo(int n) { return Encode(false, n + Bias, LeadingBit); }

// The bytes of exactly m * 2^pow2; m must be exact in 40 bits once its trailing zero
// bits are dropped, and the value in range.  0 gives the all-zero pattern.
inline Bytes Exactly(std::int64_t m, int pow2 = 0) {
  if (m == 0) return AllZero;
  const bool negative = m < 0;
  std::uint64_t significand = negative ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  int exponent = ValueShift + pow2;
  while (significand > AllOnes) {
    if ((significand & 1) != 0) ADD_FAILURE() << m << " * 2^" << pow2 << " needs more than 40 bits";
    significand >>= 1;
    ++exponent;
  }
  while (significand < LeadingBit) {
    significand <<= 1;
    --exponent;
  }
  if (exponent < MinExponentByte || exponent > MaxExponentByte) {
    ADD_FAILURE() << m << " * 2^" << pow2 << " is out of range";
  }
  return Encode(negative, exponent, significand);
}

// The form in which tables of bit patterns are written: exponent byte and 40-bit
// significand, leading 1 included.
constexpr Bytes Pattern(int exponent, std::uint64_t significand, bool negative = false) {
  return Encode(negative, exponent, significand);
}

// "810000000000": each byte as two upper-case hexadecimal digits, byte 0 first, so that
// a mismatch shows exactly which bits differ.
inline std::string Hex(const Bytes& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : b) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// "81 00 00 00 00 00 (+ e=81h s=8000000000h)": the bytes in order, then decoded.
inline std::string Show(const Bytes& b) {
  char text[64];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X (%c e=%02Xh s=%010llXh)", b[0], b[1], b[2], b[3],
                b[4], b[5], NegativeOf(b) ? '-' : '+', b[0], static_cast<unsigned long long>(SignificandOf(b)));
  return text;
}

// The codes of the arithmetic's faults.
inline constexpr int DivisionByZero = 200;
inline constexpr int Overflow = 205;

// What an operation gives: a value, or a fault's code (then the value is all zero).
struct Outcome {
  Bytes value;
  int code;  // 0, DivisionByZero or Overflow
};
inline Outcome Value(const Bytes& b) { return {b, 0}; }
inline Outcome Fault(int code) { return {AllZero, code}; }
inline std::string Show(const Outcome& o) {
  if (o.code == 0) return Show(o.value);
  return "fault " + std::to_string(o.code);
}

}  // namespace model

#if __has_include(<gmpxx.h>)
#include <gmpxx.h>

namespace model {

// ---------------------------------------------------------------------------------------
// Exact values.

// q * 2^n, exactly, for any sign of n.
inline mpq_class TimesPowerOfTwo(mpq_class q, long n) {
  if (n >= 0) {
    mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(n));
  } else {
    mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-n));
  }
  return q;
}

// 10^n for any sign of n.
inline mpq_class PowerOfTen(long n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n < 0 ? -n : n));
  return n >= 0 ? mpq_class(p) : mpq_class(mpz_class(1), p);
}

inline mpz_class Big(std::uint64_t v) { return mpz_class(static_cast<unsigned long>(v)); }

// The exact value; 0 for any zero.
inline mpq_class ValueOf(const Bytes& b) {
  if (IsZero(b)) return 0;
  const mpq_class magnitude = model::TimesPowerOfTwo(mpq_class(Big(SignificandOf(b))), ExponentOf(b) - ValueShift);
  return NegativeOf(b) ? mpq_class(-magnitude) : magnitude;
}

// ---------------------------------------------------------------------------------------
// Rounding: to 40 significant bits, to the nearest value, an exact half away from zero;
// a rounded magnitude below 2^-128 is the all-zero pattern, one of 2^127 or more is an
// overflow.

// (-1)^negative * num / den * 2^exp2, for num >= 0 and den > 0, rounded.
inline Outcome Nearest(bool negative, const mpz_class& num, const mpz_class& den, long exp2) {
  if (num == 0) return Value(AllZero);
  const auto bits = [](const mpz_class& v) { return static_cast<long>(mpz_sizeinbase(v.get_mpz_t(), 2)); };
  // t with 2^t <= num / den < 2^(t+1): the bit lengths fix it up to one.
  long t = bits(num) - bits(den);
  {
    mpz_class n = num, d = den;
    if (t >= 0) {
      d <<= static_cast<mp_bitcnt_t>(t);
    } else {
      n <<= static_cast<mp_bitcnt_t>(-t);
    }
    if (n < d) --t;
  }
  // significand = floor(num / den * 2^(39 - t) + 1/2), from 2^39 to 2^40.
  mpz_class n = num, d = den;
  const long shift = (SignificandBits - 1) - t;
  if (shift >= 0) {
    n <<= static_cast<mp_bitcnt_t>(shift);
  } else {
    d <<= static_cast<mp_bitcnt_t>(-shift);
  }
  mpz_class q = (2 * n + d) / (2 * d);
  if (q > Big(AllOnes)) {
    q = Big(LeadingBit);
    ++t;
  }
  const long exponent = t + exp2 + Bias;  // the value is q * 2^(t + exp2 - 39)
  if (exponent < MinExponentByte) return Value(AllZero);
  if (exponent > MaxExponentByte) return Fault(Overflow);
  return Value(Encode(negative, static_cast<int>(exponent), q.get_ui()));
}

inline Outcome Nearest(const mpq_class& q) { return Nearest(q < 0, abs(q.get_num()), q.get_den(), 0); }

// The nearest value to q, which must round into the range.
inline Bytes NearestValue(const mpq_class& q) {
  const Outcome o = Nearest(q);
  if (o.code != 0) ADD_FAILURE() << q.get_str() << " is beyond the largest value";
  return o.value;
}

// ---------------------------------------------------------------------------------------
// The operations.

// left * right and left / right: the exact result rounded.
inline Outcome Product(const Bytes& left, const Bytes& right) {
  if (IsZero(left) || IsZero(right)) return Value(AllZero);
  return Nearest(NegativeOf(left) != NegativeOf(right), Big(SignificandOf(left)) * Big(SignificandOf(right)), 1,
                 ExponentOf(left) + ExponentOf(right) - 2 * ValueShift);
}
inline Outcome Quotient(const Bytes& left, const Bytes& right) {
  if (IsZero(right)) return Fault(DivisionByZero);
  if (IsZero(left)) return Value(AllZero);
  return Nearest(NegativeOf(left) != NegativeOf(right), Big(SignificandOf(left)), Big(SignificandOf(right)),
                 ExponentOf(left) - ExponentOf(right));
}

// left + right of two nonzero values, exact, rounded.
inline Outcome RoundedSum(const Bytes& left, const Bytes& right) {
  const int low = ExponentOf(left) < ExponentOf(right) ? ExponentOf(left) : ExponentOf(right);
  mpz_class l = Big(SignificandOf(left)) << static_cast<mp_bitcnt_t>(ExponentOf(left) - low);
  mpz_class r = Big(SignificandOf(right)) << static_cast<mp_bitcnt_t>(ExponentOf(right) - low);
  if (NegativeOf(left)) l = -l;
  if (NegativeOf(right)) r = -r;
  const mpz_class sum = l + r;
  return Nearest(sum < 0, abs(sum), 1, low - ValueShift);
}

// The addition procedure, step by step: a zero operand gives the other unchanged; the
// operand of the larger exponent (the right one on equal exponents) and the other one,
// truncated, in 48-bit windows (40 significand bits, 8 guard bits); 41 or more places
// apart the larger unchanged; equal signs the exact sum rounded; different signs the
// difference, normalised (zero once the exponent reaches 0), then half a unit added and
// the top 40 bits kept.
inline Outcome Sum(const Bytes& left, const Bytes& right) {
  if (IsZero(right)) return Value(left);
  if (IsZero(left)) return Value(right);
  if (NegativeOf(left) == NegativeOf(right)) return RoundedSum(left, right);
  constexpr int WindowBits = 48;
  constexpr int GuardBits = WindowBits - SignificandBits;
  constexpr int FarApart = 41;
  const bool rightIsLarger = ExponentOf(right) >= ExponentOf(left);
  const Bytes& larger = rightIsLarger ? right : left;
  const Bytes& smaller = rightIsLarger ? left : right;
  const int d = ExponentOf(larger) - ExponentOf(smaller);
  if (d >= FarApart) return Value(larger);
  const mpz_class a = Big(SignificandOf(larger)) << GuardBits;
  const mpz_class b = (Big(SignificandOf(smaller)) << GuardBits) >> static_cast<mp_bitcnt_t>(d);
  if (a == b) return Value(AllZero);
  mpz_class difference = a > b ? mpz_class(a - b) : mpz_class(b - a);
  const bool negative = a > b ? NegativeOf(larger) : NegativeOf(smaller);
  int exponent = ExponentOf(larger);
  const mpz_class top = mpz_class(1) << (WindowBits - 1);
  while (difference < top) {
    difference <<= 1;
    if (--exponent == 0) return Value(AllZero);
  }
  difference += mpz_class(1) << (GuardBits - 1);
  if (difference >= mpz_class(1) << WindowBits) {
    difference = top;
    ++exponent;
  }
  if (exponent > MaxExponentByte) return Fault(Overflow);
  const mpz_class significand = difference >> GuardBits;
  return Value(Encode(negative, exponent, significand.get_ui()));
}
inline Outcome Difference(const Bytes& left, const Bytes& right) { return Sum(left, Negated(right)); }

// ---------------------------------------------------------------------------------------
// Powers of ten.

// The most places a scaling moves.
inline constexpr int LargestScale = 38;

// 10^n for n in 0..38 as the scaling forms it: the nearest value to 10^(4 (n div 4)),
// times ten n mod 4 times, each product rounded.
inline Bytes ScalePower(int n) {
  Bytes p = NearestValue(PowerOfTen(4 * (n / 4)));
  const Bytes ten = NearestValue(10);
  for (int i = 0; i < n % 4; ++i) p = Product(p, ten).value;
  return p;
}

// v * 10^k for k >= 0, v / 10^-k for k < 0, rounded; an overflow, also for k outside
// -38..38.
inline Outcome Scale(const Bytes& v, int k) {
  if (k < -LargestScale || k > LargestScale) return Fault(Overflow);
  return k >= 0 ? Product(v, ScalePower(k)) : Quotient(v, ScalePower(-k));
}

}  // namespace model

#endif
