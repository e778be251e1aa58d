// Tests of the Real arithmetic.
//
// Expected values come from two independent sources: figures worked out by hand for
// particular cases (powers of two, 1/3, the table of edge cases), and an exact model
// written here on GMP big integers and rationals (everything else).  The model encodes
// and decodes the six bytes itself, from the layout in real.h, so that it shares no code
// with the arithmetic under test.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "locations.h"
#include "real.h"
#include "real_hex.h"

namespace {

// ---------------------------------------------------------------------------------------
// The layout, written out independently of real.h's helpers.

constexpr int SignificandBits = 40;
constexpr std::uint64_t LeadingBit = std::uint64_t{1} << (SignificandBits - 1);  // 2^39
constexpr std::uint64_t AllOnes = (std::uint64_t{1} << SignificandBits) - 1;      // 2^40 - 1
constexpr int Bias = 129;
constexpr int MinExponentByte = 1;
constexpr int MaxExponentByte = 255;
// A Real with exponent byte e and significand s is s * 2^(e - ValueShift).
constexpr int ValueShift = Bias + SignificandBits - 1;  // 168

// Builds the six bytes for sign, exponent byte (1..255) and a 40-bit significand with its
// leading bit set.
Real Make(bool negative, int exponent, std::uint64_t significand) {
  Real r{};
  r = WithByte(r, 0, static_cast<std::uint8_t>(exponent));
  for (int i = 0; i < 4; ++i) {
    r = WithByte(r, 1 + i, static_cast<std::uint8_t>((significand >> (8 * i)) & 0xFF));
  }
  r = WithByte(r, 5, static_cast<std::uint8_t>(((significand >> 32) & 0x7F) | (negative ? 0x80u : 0u)));
  return r;
}

// 2^n as a Real (n from -128 to 126).
Real PowerOfTwo(int n) { return Make(false, n + Bias, LeadingBit); }

// The exponent byte and the sign bit.
int ExponentOf(Real x) { return RealByte(x, 0); }
bool NegativeOf(Real x) { return (RealByte(x, 5) & 0x80) != 0; }
// The 40-bit significand, leading bit included (meaningless for a zero).
std::uint64_t SignificandOf(Real x) {
  std::uint64_t s = LeadingBit;
  for (int i = 0; i < 4; ++i) s |= std::uint64_t{RealByte(x, 1 + i)} << (8 * i);
  s |= std::uint64_t{static_cast<std::uint8_t>(RealByte(x, 5) & 0x7F)} << 32;
  return s;
}
// True for any zero, whatever its other bits.
bool ZeroExponent(Real x) { return RealByte(x, 0) == 0; }
// x with its sign bit inverted.
Real Negated(Real x) {
  x = WithByte(x, 5, static_cast<std::uint8_t>(RealByte(x, 5) ^ 0x80));
  return x;
}
// True when all six bytes agree.
bool Identical(Real a, Real b) {
  for (int i = 0; i < 6; ++i) {
    if (RealByte(a, i) != RealByte(b, i)) return false;
  }
  return true;
}

// Positive zero, the only zero an operation makes; the largest and smallest magnitudes.
constexpr Real AllZero = RealFromBytes({0, 0, 0, 0, 0, 0});
const Real Largest = Make(false, MaxExponentByte, AllOnes);  // (2 - 2^-39) * 2^126
const Real Smallest = PowerOfTwo(-128);

// "81 00 00 00 00 00 (+ e=81h s=8000000000h)": the bytes in order, then decoded.
std::string Show(Real x) {
  char text[96];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X (%c e=%02Xh s=%010llXh)", RealByte(x, 0),
                RealByte(x, 1), RealByte(x, 2), RealByte(x, 3), RealByte(x, 4), RealByte(x, 5), NegativeOf(x) ? '-' : '+',
                RealByte(x, 0), static_cast<unsigned long long>(SignificandOf(x)));
  return text;
}

// ---------------------------------------------------------------------------------------
// The exact model.

// What an operation should produce: a value, or a fault (then the value is not looked at).
struct Outcome {
  Real value;
  RealFault fault;
};

// A value outcome and a fault outcome.
Outcome Value(Real x) { return {x, RealFault::None}; }
Outcome Fault(RealFault f) { return {AllZero, f}; }

// An outcome as text: the bytes of the value, or the fault with its code.

std::string Show(Outcome o) {
  switch (o.fault) {
    case RealFault::None:
      return Show(o.value);
    case RealFault::DivisionByZero:
      return "fault 200 (division by zero)";
    case RealFault::Overflow:
      return "fault 205 (overflow)";
  }
  return "fault " + std::to_string(static_cast<int>(o.fault));
}
// An operation's result as text, in the same form.
std::string Show(RealResult r) { return Show(Outcome{r.value, r.fault}); }

// True when the operation's result matches: same fault, and for no fault the same six bytes.
bool Matches(const Outcome& expected, const RealResult& actual) {
  if (expected.fault != actual.fault) return false;
  return expected.fault != RealFault::None || Identical(expected.value, actual.value);
}

// 2^n for n >= 0.
mpz_class Pow2(long n) {
  mpz_class p = 1;
  p <<= static_cast<mp_bitcnt_t>(n);
  return p;
}
// v as a big integer.
mpz_class Big(std::uint64_t v) { return mpz_class(static_cast<unsigned long>(v)); }
// The number of bits of v > 0.
long BitLength(const mpz_class& v) { return static_cast<long>(mpz_sizeinbase(v.get_mpz_t(), 2)); }

// The correctly rounded Real for (-1)^negative * num / den * 2^exp2, with num >= 0 and
// den > 0: 40 significant bits, nearest, exact halves away from zero; a rounded magnitude
// below 2^-128 gives the all-zero pattern, one of 2^127 or more gives Overflow.
Outcome RoundExact(bool negative, const mpz_class& num, const mpz_class& den, long exp2) {
  if (num == 0) return Value(AllZero);
  // t with 2^t <= num/den < 2^(t+1): the bit lengths fix it up to one.
  long t = BitLength(num) - BitLength(den);
  {
    mpz_class a = num;
    mpz_class b = den;
    if (t >= 0) {
      b <<= static_cast<mp_bitcnt_t>(t);
    } else {
      a <<= static_cast<mp_bitcnt_t>(-t);
    }
    if (a < b) --t;
  }
  // significand = round(num/den * 2^(39 - t)), from 2^39 to 2^40.
  mpz_class n = num;
  mpz_class d = den;
  const long shift = (SignificandBits - 1) - t;
  if (shift >= 0) {
    n <<= static_cast<mp_bitcnt_t>(shift);
  } else {
    d <<= static_cast<mp_bitcnt_t>(-shift);
  }
  mpz_class q = (2 * n + d) / (2 * d);  // floor of quotient + 1/2: halves go up (away from zero)
  if (q == Pow2(SignificandBits)) {
    q = Big(LeadingBit);
    ++t;
  }
  const long exponentByte = t + exp2 + Bias;  // the value is q * 2^(t + exp2 - 39)
  if (exponentByte < MinExponentByte) return Value(AllZero);
  if (exponentByte > MaxExponentByte) return Fault(RealFault::Overflow);
  return Value(Make(negative, static_cast<int>(exponentByte), q.get_ui()));
}

// The exact rational value of x (0 for any zero).
mpq_class ExactValue(Real x) {
  if (ZeroExponent(x)) return 0;
  mpq_class v(Big(SignificandOf(x)));
  const int e = ExponentOf(x) - ValueShift;
  if (e >= 0) {
    mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
  } else {
    mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
  }
  return NegativeOf(x) ? mpq_class(-v) : v;
}

// The next Real one unit further from zero than x (x nonzero).
Outcome OneUnitFurther(Real x) {
  std::uint64_t s = SignificandOf(x) + 1;
  int e = ExponentOf(x);
  if (s > AllOnes) {
    s = LeadingBit;
    ++e;
  }
  if (e > MaxExponentByte) return Fault(RealFault::Overflow);
  return Value(Make(NegativeOf(x), e, s));
}

// Exact left * right, rounded.
Outcome ExactProduct(Real left, Real right) {
  if (ZeroExponent(left) || ZeroExponent(right)) return Value(AllZero);
  return RoundExact(NegativeOf(left) != NegativeOf(right), Big(SignificandOf(left)) * Big(SignificandOf(right)), 1,
                    ExponentOf(left) + ExponentOf(right) - 2 * ValueShift);
}

// Exact left / right, rounded.
Outcome ExactQuotient(Real left, Real right) {
  if (ZeroExponent(right)) return Fault(RealFault::DivisionByZero);
  if (ZeroExponent(left)) return Value(AllZero);
  return RoundExact(NegativeOf(left) != NegativeOf(right), Big(SignificandOf(left)), Big(SignificandOf(right)),
                    ExponentOf(left) - ExponentOf(right));
}

// Exact left + right of two nonzero operands, rounded.
Outcome ExactSum(Real left, Real right) {
  const int low = std::min(ExponentOf(left), ExponentOf(right));
  mpz_class a = Big(SignificandOf(left)) << static_cast<mp_bitcnt_t>(ExponentOf(left) - low);
  mpz_class b = Big(SignificandOf(right)) << static_cast<mp_bitcnt_t>(ExponentOf(right) - low);
  if (NegativeOf(left)) a = -a;
  if (NegativeOf(right)) b = -b;
  const mpz_class sum = a + b;
  return RoundExact(sum < 0, abs(sum), 1, low - ValueShift);
}

// AddReals' procedure (real.h) for two nonzero operands of different signs, step by step on
// big integers: 48-bit windows, the smaller operand truncated, normalisation (zero once
// the exponent reaches 0), then half a unit added and the top 40 bits kept.
Outcome ProcedureForDifferentSigns(Real left, Real right) {
  constexpr int WindowBits = 48;
  constexpr int GuardBits = WindowBits - SignificandBits;  // 8
  constexpr int FarApart = 41;
  const bool rightIsLarger = ExponentOf(right) >= ExponentOf(left);
  const Real larger = rightIsLarger ? right : left;
  const Real smaller = rightIsLarger ? left : right;
  const int d = ExponentOf(larger) - ExponentOf(smaller);
  if (d >= FarApart) return Value(larger);
  const mpz_class a = Big(SignificandOf(larger)) << GuardBits;
  const mpz_class b = (Big(SignificandOf(smaller)) << GuardBits) >> static_cast<mp_bitcnt_t>(d);
  mpz_class diff;
  bool negative = false;
  if (a > b) {
    diff = a - b;
    negative = NegativeOf(larger);
  } else if (b > a) {
    diff = b - a;
    negative = NegativeOf(smaller);
  } else {
    return Value(AllZero);
  }
  int exponent = ExponentOf(larger);
  const mpz_class topBit = Pow2(WindowBits - 1);
  while (diff < topBit) {
    diff <<= 1;
    --exponent;
    if (exponent == 0) return Value(AllZero);
  }
  diff += Pow2(GuardBits - 1);
  if (diff >= Pow2(WindowBits)) {
    diff = topBit;
    ++exponent;
  }
  if (exponent > MaxExponentByte) return Fault(RealFault::Overflow);
  const mpz_class significand = diff >> GuardBits;
  return Value(Make(negative, exponent, significand.get_ui()));
}

// What AddReals should give.
Outcome ExpectedSum(Real left, Real right) {
  if (ZeroExponent(right)) return Value(left);
  if (ZeroExponent(left)) return Value(right);
  if (NegativeOf(left) == NegativeOf(right)) return ExactSum(left, right);
  return ProcedureForDifferentSigns(left, right);
}

// -1, 0, +1 by RealCompare's order: sign bits first, zeros of one sign equal, otherwise
// by exact value.
int ExpectedOrder(Real left, Real right) {
  if (NegativeOf(left) != NegativeOf(right)) return NegativeOf(left) ? -1 : 1;
  if (ZeroExponent(left) && ZeroExponent(right)) return 0;
  const int order = cmp(ExactValue(left), ExactValue(right));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The nearest Real to the integer v (positive).
Real NearestReal(const mpz_class& v) { return RoundExact(false, v, 1, 0).value; }

// ---------------------------------------------------------------------------------------
// Operands.

enum class Operation { Add, Subtract, Multiply, Divide };

// Seeded operand pairs that stress the places where the arithmetic can go wrong.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : rng_(seed) {}

  // The next pair for op, drawn from a mix of unrelated, close, cancelling and range-edge pairs.
  std::pair<Real, Real> Next(Operation op) {
    switch (Below(8)) {
      case 0:
      case 1:
        return Independent();
      case 2:
      case 3:
      case 4:
        return Related();
      case 5:
        return Cancelling(op);
      default:
        return AtRangeEdge(op);
    }
  }

  // 64 random bits; a uniform integer in lo..hi; a fair coin.
  std::uint64_t Bits() { return rng_(); }
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<std::uint64_t>(hi - lo + 1))); }
  bool Coin() { return (rng_() & 1) != 0; }

  // A significand with one of the bit patterns that expose carries and rounding.
  std::uint64_t Significand() {
    switch (Below(10)) {
      case 0:
        return AllOnes;
      case 1:
        return LeadingBit;
      case 2:
        return LeadingBit | Below(256);  // just above a power of two
      case 3:
        return AllOnes - Below(256);  // just below the next power of two
      case 4: {
        // A run of ones below the leading bit, so that the low bits are all zero or all one.
        const int top = Between(0, 38);
        const int bottom = Between(0, top);
        return LeadingBit | (((std::uint64_t{1} << (top + 1)) - 1) & ~((std::uint64_t{1} << bottom) - 1));
      }
      case 5: {
        // Few significant bits, so that exact halves occur in sums and products.
        const int zeros = Between(0, 39);
        return (LeadingBit | (rng_() & (AllOnes >> 1))) & ~((std::uint64_t{1} << zeros) - 1);
      }
      default:
        return LeadingBit | (rng_() & (AllOnes >> 1));
    }
  }

  // A nonzero Real of random sign and patterned significand, with the given or a random exponent byte.
  Real Random(int exponent) { return Make(Coin(), exponent, Significand()); }
  Real Random() { return Random(Between(MinExponentByte, MaxExponentByte)); }

 private:
  // Uniform in 0..n-1 (n small: the modulo bias is negligible).
  std::uint64_t Below(std::uint64_t n) { return rng_() % n; }

  // Two unrelated operands.
  std::pair<Real, Real> Independent() { return {Random(), Random()}; }

  // Exponents a chosen distance apart: equal, a few places, and around the 40/41 limit.
  std::pair<Real, Real> Related() {
    static constexpr int Distances[] = {0, 0, 0, 1, 2, 7, 8, 9, 10, 31, 32, 38, 39, 40, 40, 41, 41, 42, 47, 48};
    constexpr int DistanceCount = static_cast<int>(sizeof Distances / sizeof Distances[0]);
    int distance = Distances[Below(DistanceCount)];
    if (Below(4) == 0) distance = Between(0, 50);
    if (Coin()) distance = -distance;
    const int left = Between(std::max(MinExponentByte, MinExponentByte - distance),
                             std::min(MaxExponentByte, MaxExponentByte - distance));
    return {Random(left), Random(left + distance)};
  }

  // Nearly equal magnitudes whose effective operation is a subtraction.
  std::pair<Real, Real> Cancelling(Operation op) {
    // Often at the bottom of the range, where the difference falls below 2^-128.
    const int exponent = Coin() ? Between(MinExponentByte + 1, 6) : Between(MinExponentByte + 1, MaxExponentByte);
    std::uint64_t leftSig = Significand();
    std::uint64_t rightSig = 0;
    int rightExponent = exponent;
    if (Coin()) {
      // Same exponent, significands a small distance apart.
      const std::uint64_t delta = Below(std::uint64_t{1} << Between(0, 20));
      rightSig = Coin() ? std::min(AllOnes, leftSig + delta) : std::max(LeadingBit, leftSig - std::min(leftSig, delta));
    } else {
      // One exponent apart: 1.000... against 0.1111...
      leftSig = LeadingBit | Below(std::uint64_t{1} << Between(0, 20));
      rightSig = AllOnes - Below(std::uint64_t{1} << Between(0, 20));
      rightExponent = exponent - 1;
    }
    const bool leftNegative = Coin();
    // Different signs make Add subtract; equal signs make Subtract subtract.
    const bool rightNegative = (op == Operation::Subtract) ? leftNegative : !leftNegative;
    Real left = Make(leftNegative, exponent, leftSig);
    Real right = Make(rightNegative, rightExponent, rightSig);
    if (Coin()) std::swap(left, right);
    return {left, right};
  }

  // Results near 2^127 and near 2^-128.
  std::pair<Real, Real> AtRangeEdge(Operation op) {
    switch (op) {
      case Operation::Add:
      case Operation::Subtract: {
        if (Coin()) {
          // Large magnitudes, effectively added: the sum may reach 2^127.
          const bool negative = Coin();
          const Real left = Make(negative, Between(MaxExponentByte - 2, MaxExponentByte), Significand());
          Real right = Make(negative, Between(MaxExponentByte - 42, MaxExponentByte), Significand());
          if (op == Operation::Subtract) right = Negated(right);
          return {left, right};
        }
        return Cancelling(op);  // the Cancelling case reaches the bottom of the range
      }
      case Operation::Multiply: {
        // Exponent bytes summing to the edge: left + right - 128 near 0 or near 256.
        const int target = Coin() ? Between(-2, 3) : Between(MaxExponentByte - 2, MaxExponentByte + 3);
        const int left = Between(std::max(MinExponentByte, target + 128 - MaxExponentByte),
                                 std::min(MaxExponentByte, target + 128 - MinExponentByte));
        const Real l = Random(left);
        Real r = Random(target + 128 - left);
        if (Coin()) {
          // A right significand that brings the product just below a power of two, so
          // that rounding carries into the exponent.
          const mpz_class limit = Pow2(Coin() ? 2 * SignificandBits - 1 : 2 * SignificandBits) - 1;
          mpz_class s = limit / Big(SignificandOf(l));
          if (s < Big(LeadingBit)) s = Big(LeadingBit);
          if (s > Big(AllOnes)) s = Big(AllOnes);
          r = Make(NegativeOf(r), ExponentOf(r), s.get_ui());
        }
        return {l, r};
      }
      case Operation::Divide: {
        // left - right + 129 near 0 or near 256.
        const int target = Coin() ? Between(-1, 3) : Between(MaxExponentByte - 1, MaxExponentByte + 2);
        const int left = Between(std::max(MinExponentByte, target - Bias + MinExponentByte),
                                 std::min(MaxExponentByte, target - Bias + MaxExponentByte));
        return {Random(left), Random(left + Bias - target)};
      }
    }
    return Independent();
  }

  std::mt19937_64 rng_;
};

// A zero with arbitrary other bits and the given sign bit.
Real ZeroWithBits(OperandSource& source, bool negative) {
  Real z = Make(negative, 1, LeadingBit | (source.Bits() & (AllOnes >> 1)));
  z = WithByte(z, 0, 0);
  return z;
}

constexpr int PairsPerOperation = 1'000'000;
// After this many mismatches a differential test stops reporting.
constexpr int ReportedMismatches = 10;

// Two operands as text, one per line.
std::string ShowPair(Real left, Real right) { return "left  " + Show(left) + "\n  right " + Show(right); }

// ---------------------------------------------------------------------------------------
// Hand-checked cases at the edges of the rounding and of the range.

// A case whose outcome is shown as text, so that values, faults and orders fit one table.
struct EdgeCase {
  const char* what;
  std::function<std::string()> actual;
  std::string expected;
};

// A result and an order as text for the table.
std::string Of(RealResult r) { return Show(r); }
std::string OrderName(int order) { return order < 0 ? "less" : (order == 0 ? "equal" : "greater"); }

TEST(RealArithmetic, EdgeCases) {
  const Real one = PowerOfTwo(0);
  const Real onePlusUnit = Make(false, 129, LeadingBit + 1);                 // 1 + 2^-39
  const Real halfUnitPlusTiny = Make(false, 129 - 40, LeadingBit + 1);       // 2^-40 + 2^-79
  const Real three = Make(false, 130, 3 * (LeadingBit >> 1));                // 1.5 * 2
  const Real five = Make(false, 131, 5 * (LeadingBit >> 2));                 // 1.25 * 4
  const Real negativeZero = RealFromBytes({0, 0, 0, 0, 0, 0x80});
  const Real garbageZero = RealFromBytes({0, 0x12, 0x34, 0x56, 0x78, 0x7F});
  const Real negativeGarbageZero = RealFromBytes({0, 0xFF, 0x01, 0xA5, 0x5A, 0xC3});

  const std::vector<EdgeCase> cases = {
      {"1 + 2^-40 (a half, away from zero)", [&] { return Of(AddReals(one, PowerOfTwo(-40))); },
       Show(onePlusUnit)},
      {"2^-40 + 1", [&] { return Of(AddReals(PowerOfTwo(-40), one)); }, Show(onePlusUnit)},
      {"1 + 2^-41", [&] { return Of(AddReals(one, PowerOfTwo(-41))); }, Show(one)},
      {"(1 + 2^-39) - (2^-40 + 2^-79): truncation leaves one unit more",
       [&] { return Of(SubtractReals(onePlusUnit, halfUnitPlusTiny)); }, Show(onePlusUnit)},
      {"largest + 2^86 overflows", [&] { return Of(AddReals(Largest, PowerOfTwo(86))); },
       Show(Fault(RealFault::Overflow))},
      {"largest + 2^85", [&] { return Of(AddReals(Largest, PowerOfTwo(85))); }, Show(Largest)},
      {"1 / 3", [&] { return Of(DivideReals(one, three)); }, Show(Make(false, 127, 0xAAAAAAAAABull))},
      {"2^64 * 2^63 overflows", [&] { return Of(MultiplyReals(PowerOfTwo(64), PowerOfTwo(63))); },
       Show(Fault(RealFault::Overflow))},
      {"2^64 * 2^62", [&] { return Of(MultiplyReals(PowerOfTwo(64), PowerOfTwo(62))); }, Show(PowerOfTwo(126))},
      {"2^-64 * 2^-64", [&] { return Of(MultiplyReals(PowerOfTwo(-64), PowerOfTwo(-64))); },
       Show(PowerOfTwo(-128))},
      {"2^-64 * 2^-65 underflows to zero", [&] { return Of(MultiplyReals(PowerOfTwo(-64), PowerOfTwo(-65))); },
       Show(AllZero)},
      {"0 / 0", [&] { return Of(DivideReals(AllZero, AllZero)); }, Show(Fault(RealFault::DivisionByZero))},
      {"5 / 0", [&] { return Of(DivideReals(five, AllZero)); }, Show(Fault(RealFault::DivisionByZero))},
      {"5 / (zero with other bits set)", [&] { return Of(DivideReals(five, garbageZero)); },
       Show(Fault(RealFault::DivisionByZero))},
      {"0 / 5", [&] { return Of(DivideReals(AllZero, five)); }, Show(AllZero)},
      {"RealFromInteger(-32768)", [&] { return Show(RealFromInteger(-32768)); }, Show(Make(true, 15 + Bias, LeadingBit))},
      {"RealFromInteger(0)", [&] { return Show(RealFromInteger(0)); }, Show(AllZero)},
      {"compare -0 with 0", [&] { return OrderName(RealCompare(negativeZero, AllZero)); }, OrderName(-1)},
      {"compare 0 with -0", [&] { return OrderName(RealCompare(AllZero, negativeZero)); }, OrderName(1)},
      {"compare two positive zeros with other bits", [&] { return OrderName(RealCompare(garbageZero, AllZero)); },
       OrderName(0)},
      {"compare two negative zeros with other bits",
       [&] { return OrderName(RealCompare(negativeZero, negativeGarbageZero)); }, OrderName(0)},
      {"compare negative zero with other bits against -1",
       [&] { return OrderName(RealCompare(negativeGarbageZero, Negated(one))); }, OrderName(1)},
      {"compare positive zero with other bits against the smallest value",
       [&] { return OrderName(RealCompare(garbageZero, Smallest)); }, OrderName(-1)},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(c.actual(), c.expected) << c.what;
  }
}

// A zero operand of AddReals and SubtractReals hands back the other operand as it is,
// whatever the zero's other bits hold; MultiplyReals and DivideReals give the all-zero
// pattern for any zero result.
TEST(RealArithmetic, ZeroOperands) {
  OperandSource source(0x5EED0001);
  for (int i = 0; i < 2000; ++i) {
    const Real x = source.Random();
    const Real zero = ZeroWithBits(source, source.Coin());
    const Real otherZero = ZeroWithBits(source, source.Coin());
    SCOPED_TRACE("x " + Show(x) + ", zero " + Show(zero) + ", other zero " + Show(otherZero));
    EXPECT_EQ(Show(AddReals(x, zero)), Show(Value(x)));
    EXPECT_EQ(Show(AddReals(zero, x)), Show(Value(x)));
    EXPECT_EQ(Show(AddReals(zero, otherZero)), Show(Value(zero)));
    EXPECT_EQ(Show(SubtractReals(x, zero)), Show(Value(x)));
    EXPECT_EQ(Show(SubtractReals(zero, x)), Show(Value(Negated(x))));
    EXPECT_EQ(Show(SubtractReals(zero, otherZero)), Show(Value(zero)));
    EXPECT_EQ(Show(MultiplyReals(x, zero)), Show(Value(AllZero)));
    EXPECT_EQ(Show(MultiplyReals(zero, x)), Show(Value(AllZero)));
    EXPECT_EQ(Show(DivideReals(zero, x)), Show(Value(AllZero)));
    EXPECT_EQ(Show(DivideReals(x, zero)), Show(Fault(RealFault::DivisionByZero)));
    // x - x cancels exactly: the all-zero pattern, not a signed or partial zero.
    EXPECT_EQ(Show(SubtractReals(x, x)), Show(Value(AllZero)));
    EXPECT_EQ(Show(AddReals(x, Negated(x))), Show(Value(AllZero)));
  }
}

TEST(RealArithmetic, FromIntegerIsExact) {
  std::vector<std::int32_t> values = {std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::min() + 1,
                                      std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::max() - 1,
                                      1, -1, 2, -2, 3, 10, 32767, -32767, 65535, 65536, -65536, 1 << 30};
  std::mt19937_64 rng(0x5EED0002);
  for (int i = 0; i < 100'000; ++i) {
    // Random values of every bit length.
    const int length = static_cast<int>(rng() % 32);
    std::int64_t v = static_cast<std::int64_t>(rng() & ((std::uint64_t{1} << length) - 1)) | (std::int64_t{1} << length);
    if ((rng() & 1) != 0) v = -v;
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      values.push_back(static_cast<std::int32_t>(v));
    }
  }
  for (const std::int32_t n : values) {
    const std::int64_t wide = n;
    const Outcome expected = RoundExact(wide < 0, mpz_class(static_cast<long>(wide < 0 ? -wide : wide)), 1, 0);
    const Real actual = RealFromInteger(n);
    ASSERT_EQ(Show(actual), Show(expected.value)) << "n = " << n;
    ASSERT_EQ(ExactValue(actual), mpq_class(static_cast<long>(n))) << "n = " << n;
  }
}

// A Real as a double is its exact value (every Real is one), any zero +0.0.
TEST(RealArithmetic, ToDoubleIsExact) {
  OperandSource source(0x5EED0008);
  std::vector<Real> values = {Largest, Negated(Largest), Smallest, Negated(Smallest), PowerOfTwo(0),
                              Make(true, 129, AllOnes), Make(false, 127, 0xAAAAAAAAABull)};
  for (int i = 0; i < 2000; ++i) values.push_back(source.Random());
  for (const Real x : values) {
    const double d = RealToDouble(x);
    ASSERT_EQ(mpq_class(d), ExactValue(x)) << Show(x);
    ASSERT_EQ(std::signbit(d), NegativeOf(x)) << Show(x);
  }
  for (const Real zero : {AllZero, RealFromBytes({0, 0x11, 0x22, 0x33, 0x44, 0xD5})}) {
    const double d = RealToDouble(zero);
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(std::signbit(d));
  }
}

TEST(RealArithmetic, AbsClearsOnlyTheSignBit) {
  OperandSource source(0x5EED0003);
  for (int i = 0; i < 1000; ++i) {
    Real x{};
    const std::uint64_t bits = source.Bits();
    for (int b = 0; b < 6; ++b) x = WithByte(x, b, static_cast<std::uint8_t>(bits >> (8 * b)));
    Real expected = x;
    expected = WithByte(expected, 5, static_cast<std::uint8_t>(RealByte(expected, 5) & 0x7F));
    ASSERT_EQ(Show(RealAbs(x)), Show(expected));
  }
}

TEST(RealArithmetic, CompareOrdersLikeExactValues) {
  OperandSource source(0x5EED0004);
  int reported = 0;
  for (int i = 0; i < 200'000 && reported < ReportedMismatches; ++i) {
    auto [left, right] = source.Next(Operation::Subtract);
    switch (i % 8) {
      case 0:
        right = left;  // equal
        break;
      case 1:
      {
        const Outcome next = OneUnitFurther(left);  // neighbours
        if (next.fault == RealFault::None) right = next.value;
        break;
      }
      case 2:
        right = ZeroWithBits(source, source.Coin());
        break;
      case 3:
        left = ZeroWithBits(source, source.Coin());
        break;
      case 4:
        right = Negated(left);
        break;
      default:
        break;
    }
    const int expected = ExpectedOrder(left, right);
    const int actual = RealCompare(left, right);
    if (actual != expected) {
      ++reported;
      ADD_FAILURE() << "RealCompare\n  " << ShowPair(left, right) << "\n  expected " << expected << ", got " << actual;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Powers of ten.

// The table holds 10^0, 10^4, ..., 10^36; the scaling takes k in -38..38.
constexpr int TableEntries = 10;
constexpr int LargestScale = 38;

TEST(RealArithmetic, PowersOfTenAreNearestToExactPowers) {
  ASSERT_EQ(PowersOfTenCount, TableEntries);
  for (int j = 0; j < TableEntries; ++j) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(4 * j));
    EXPECT_EQ(Show(PowersOfTen[j]), Show(NearestReal(power))) << "10^" << 4 * j;
  }
}

// The scaling of real.h: PowersOfTen[|k| / 4] times ten |k| % 4 times, each product
// rounded, then one rounded multiply or divide.  A failure (k outside -38..38, or a result
// of 2^127 or more) is given as the Overflow fault.
Outcome ExpectedScale(Real v, int k) {
  if (k < -LargestScale || k > LargestScale) return Fault(RealFault::Overflow);
  const int n = k < 0 ? -k : k;
  mpz_class table;
  mpz_ui_pow_ui(table.get_mpz_t(), 10, static_cast<unsigned long>(4 * (n / 4)));
  Real p = NearestReal(table);
  const Real ten = NearestReal(10);
  for (int i = 0; i < n % 4; ++i) p = ExactProduct(p, ten).value;
  const Outcome r = k >= 0 ? ExactProduct(v, p) : ExactQuotient(v, p);
  return r;
}

TEST(RealArithmetic, ScaleByPowerOfTenFollowsTheTableAndRounding) {
  OperandSource source(0x5EED0005);
  std::vector<Real> values = {PowerOfTwo(0),
                              Negated(PowerOfTwo(0)),
                              Make(false, 130, 3 * (LeadingBit >> 1)),
                              Largest,
                              Negated(Largest),
                              Smallest,
                              Negated(Smallest),
                              PowerOfTwo(-100),
                              PowerOfTwo(100),
                              Make(false, 127, 0xAAAAAAAAABull),
                              Make(true, 129, AllOnes),
                              AllZero,
                              RealFromBytes({0, 0x11, 0x22, 0x33, 0x44, 0xD5})};  // a negative zero with other bits
  for (int i = 0; i < 300; ++i) values.push_back(source.Random());
  for (int i = 0; i < 100; ++i) values.push_back(source.Random(source.Between(110, 150)));
  int reported = 0;
  for (const Real v : values) {
    for (int k = -LargestScale - 2; k <= LargestScale + 2 && reported < ReportedMismatches; ++k) {
      const Outcome expected = ExpectedScale(v, k);
      const ScaleResult actual = ScaleByPowerOfTen(v, k);
      const bool same = expected.fault == RealFault::None
                            ? !actual.failed && Identical(actual.value, expected.value)
                            : actual.failed;
      if (!same) {
        ++reported;
        ADD_FAILURE() << "ScaleByPowerOfTen(" << Show(v) << ", " << k << ")\n  expected "
                      << (expected.fault == RealFault::None ? Show(expected.value) : "failure") << "\n  got      "
                      << (actual.failed ? "failure" : Show(actual.value));
      }
    }
  }
}

// A whole number below 2^40 over 10^f in one step: the exact whole number scaled by
// 10^-f as the table and its roundings give it, the sign put on a nonzero result.
TEST(RealArithmetic, DecimalFromWholeAndFractionDigits) {
  OperandSource source(0x5EED0007);
  std::vector<std::uint64_t> wholes = {0, 1, 9, 10, 999999999999, (std::uint64_t{1} << 40) - 1,
                                       std::uint64_t{1} << 39, 51518, 1234};
  for (int i = 0; i < 400; ++i) wholes.push_back(source.Bits() >> source.Between(24, 63));
  int reported = 0;
  for (const std::uint64_t whole : wholes) {
    const Real exact = whole == 0 ? AllZero : NearestReal(Big(whole));
    for (int f = 0; f <= MaxDecimalFractionDigits && reported < ReportedMismatches; ++f) {
      const Outcome scaled = ExpectedScale(exact, -f);
      ASSERT_EQ(scaled.fault, RealFault::None);
      for (const bool negative : {false, true}) {
        const Real expected = negative && !ZeroExponent(scaled.value) ? Negated(scaled.value) : scaled.value;
        const Real actual = RealFromDecimal(negative, whole, f);
        if (!Identical(actual, expected)) {
          ++reported;
          ADD_FAILURE() << "RealFromDecimal(" << negative << ", " << whole << ", " << f << ")\n  expected "
                        << Show(expected) << "\n  got      " << Show(actual);
        }
      }
    }
  }
}

TEST(RealArithmetic, ScaleByPowerOfTenFailures) {
  const Real one = PowerOfTwo(0);
  const Real two = PowerOfTwo(1);
  struct Case {
    Real v;
    int k;
  };
  const Case failing[] = {
      {one, 39},
      {one, -39},
      {AllZero, 39},
      {AllZero, -39},
      {one, 1000},
      {one, -1000},
      {one, std::numeric_limits<int>::max()},
      {one, std::numeric_limits<int>::min()},
      {two, 38},                 // 2 * 10^38 is above 2^127 (about 1.7e38)
      {Negated(two), 38},
      {Largest, 1},
      {PowerOfTwo(126), 1},
  };
  for (const Case& c : failing) {
    const ScaleResult r = ScaleByPowerOfTen(c.v, c.k);
    EXPECT_TRUE(r.failed) << Show(c.v) << " scaled by 10^" << c.k << " gave " << Show(r.value);
  }
  // Just inside: 1 * 10^38 and 2^-128 / 10 (which becomes zero, not a failure).
  EXPECT_FALSE(ScaleByPowerOfTen(one, LargestScale).failed);
  const ScaleResult tiny = ScaleByPowerOfTen(Smallest, -1);
  EXPECT_FALSE(tiny.failed);
  EXPECT_EQ(Show(tiny.value), Show(AllZero));
}

// ---------------------------------------------------------------------------------------
// Differential tests of the pure operations against the exact model.

// Runs `count` seeded pairs through `actual` and compares with `expected`; for sums of
// different signs `check` may add a further property of the result.
void RunDifferential(const char* name, Operation op, std::uint64_t seed,
                     const std::function<RealResult(Real, Real)>& actual,
                     const std::function<Outcome(Real, Real)>& expected,
                     const std::function<std::string(Real, Real, const RealResult&)>& check) {
  OperandSource source(seed);
  int reported = 0;
  for (int i = 0; i < PairsPerOperation && reported < ReportedMismatches; ++i) {
    const auto [left, right] = source.Next(op);
    const RealResult got = actual(left, right);
    const Outcome want = expected(left, right);
    std::string problem;
    if (!Matches(want, got)) problem = "expected " + Show(want) + "\n  got      " + Show(got);
    if (check) {
      const std::string extra = check(left, right, got);
      if (!extra.empty()) problem += (problem.empty() ? "" : "\n  ") + extra;
    }
    if (!problem.empty()) {
      ++reported;
      ADD_FAILURE() << name << " (pair " << i << ")\n  " << ShowPair(left, right) << "\n  " << problem;
    }
  }
}

// For operands of different signs: the result is the correctly rounded sum or the value
// one unit further from zero; empty when that holds.
std::string WithinOneUnitOfExact(Real left, Real right, const RealResult& got) {
  if (ZeroExponent(left) || ZeroExponent(right) || NegativeOf(left) == NegativeOf(right)) return "";
  const Outcome exact = ExactSum(left, right);
  if (Matches(exact, got)) return "";
  if (exact.fault == RealFault::None && !ZeroExponent(exact.value) && Matches(OneUnitFurther(exact.value), got)) {
    return "";
  }
  return "neither the correctly rounded sum " + Show(exact) + " nor one unit further from zero";
}

TEST(RealArithmetic, AddMatchesExactModel) {
  RunDifferential("AddReals", Operation::Add, 0xADD0001, AddReals, ExpectedSum, WithinOneUnitOfExact);
}

TEST(RealArithmetic, SubtractMatchesExactModel) {
  RunDifferential(
      "SubtractReals", Operation::Subtract, 0x5B0002, SubtractReals,
      [](Real l, Real r) { return ExpectedSum(l, Negated(r)); },
      [](Real l, Real r, const RealResult& got) { return WithinOneUnitOfExact(l, Negated(r), got); });
}

TEST(RealArithmetic, MultiplyMatchesExactModel) {
  RunDifferential("MultiplyReals", Operation::Multiply, 0x1111003, MultiplyReals, ExactProduct, nullptr);
}

TEST(RealArithmetic, DivideMatchesExactModel) {
  RunDifferential("DivideReals", Operation::Divide, 0xD100004, DivideReals, ExactQuotient,
                  nullptr);
}

// ---------------------------------------------------------------------------------------
// The named operations.

constexpr CodeLocation SomeLocation = At::BQuotient;

TEST(RealArithmetic, NamedOperationsGiveThePureResults) {
  OperandSource source(0x5EED0006);
  for (int i = 0; i < 2000; ++i) {
    // Middle exponents keep every result in range.
    const Real l = source.Random(source.Between(100, 160));
    const Real r = source.Random(source.Between(100, 160));
    SCOPED_TRACE(ShowPair(l, r));
    EXPECT_EQ(Show(Value(RealAdd(l, r, SomeLocation))), Show(ExpectedSum(l, r)));
    EXPECT_EQ(Show(Value(RealSub(l, r, SomeLocation))), Show(ExpectedSum(l, Negated(r))));
    EXPECT_EQ(Show(Value(RealMul(l, r, SomeLocation))), Show(ExactProduct(l, r)));
    EXPECT_EQ(Show(Value(RealSqr(l, SomeLocation))), Show(ExactProduct(l, l)));
    EXPECT_EQ(Show(Value(RealDiv(l, r, SomeLocation))), Show(ExactQuotient(l, r)));
  }
}

TEST(RealArithmeticDeathTest, FaultsStopTheRunWithTheirCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Real five = Make(false, 131, 5 * (LeadingBit >> 2));
  EXPECT_EXIT(RealDiv(five, AllZero, SomeLocation), testing::ExitedWithCode(200), "");
  EXPECT_EXIT(RealDiv(AllZero, AllZero, SomeLocation), testing::ExitedWithCode(200), "");
  EXPECT_EXIT(RealMul(PowerOfTwo(64), PowerOfTwo(63), SomeLocation), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RealSqr(Largest, SomeLocation), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RealAdd(Largest, Largest, SomeLocation), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RealSub(Largest, Negated(Largest), SomeLocation), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RealDiv(Largest, PowerOfTwo(-1), SomeLocation), testing::ExitedWithCode(205), "");
}

}  // namespace
