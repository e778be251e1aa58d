// Tests of the Real arithmetic.
//
// Expected values come from two independent sources: figures worked out by hand for
// particular cases (powers of two, 1/3, the table of edge cases), and the tests' exact
// model on GMP big integers and rationals (exact_model.h; everything else), which
// encodes and decodes the six bytes itself and shares no code with the arithmetic under
// test.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "exact_model.h"
#include "locations.h"
#include "real.h"
#include "real_hex.h"

namespace {

// ---------------------------------------------------------------------------------------
// The exact model (exact_model.h), on the program's Reals.

using model::AllOnes;
using model::Bias;
using model::LeadingBit;
using model::MaxExponentByte;
using model::MinExponentByte;
using model::SignificandBits;
using model::Outcome;

// 2^n as a Real (n from -128 to 126).
Real PowerOfTwo(int n) { return ToReal(model::PowerOfTwo(n)); }
int ExponentOf(Real x) { return model::ExponentOf(BytesOf(x)); }
bool NegativeOf(Real x) { return model::NegativeOf(BytesOf(x)); }
std::uint64_t SignificandOf(Real x) { return model::SignificandOf(BytesOf(x)); }
// True for any zero, whatever its other bits.
bool ZeroExponent(Real x) { return model::IsZero(BytesOf(x)); }
Real Negated(Real x) { return ToReal(model::Negated(BytesOf(x))); }
// True when all six bytes agree.
bool Identical(Real a, Real b) { return BytesOf(a) == BytesOf(b); }

// Positive zero, the only zero an operation makes; the largest and smallest magnitudes.
const Real AllZero = ToReal(model::AllZero);
const Real Largest = ToReal(model::Largest);
const Real Smallest = ToReal(model::Smallest);

std::string Show(Real x) { return model::Show(BytesOf(x)); }
std::string Show(const model::Bytes& b) { return model::Show(b); }
// An operation's result in the same form.
std::string Show(const RealResult& r) {
  return r.fault.failed() ? Show(model::Fault(r.fault.code)) : Show(r.value);
}

Outcome Value(Real x) { return model::Value(BytesOf(x)); }
Outcome Fault(int code) { return model::Fault(code); }

// True when the operation's result matches: the same fault, and for no fault the same
// six bytes; a pure operation names no location.
bool Matches(const Outcome& expected, const RealResult& actual) {
  if (expected.code != actual.fault.code || IsPresent(actual.fault.at)) return false;
  return expected.code != 0 || expected.value == BytesOf(actual.value);
}

mpz_class Pow2(long n) { return mpz_class(1) << static_cast<mp_bitcnt_t>(n); }
using model::Big;

// The next Real one unit further from zero than x (x nonzero).
Outcome OneUnitFurther(Real x) {
  std::uint64_t s = SignificandOf(x) + 1;
  int e = ExponentOf(x);
  if (s > AllOnes) {
    s = LeadingBit;
    ++e;
  }
  if (e > MaxExponentByte) return Fault(model::Overflow);
  return Value(Make(NegativeOf(x), e, s));
}

Outcome ExactProduct(Real left, Real right) { return model::Product(BytesOf(left), BytesOf(right)); }
Outcome ExactQuotient(Real left, Real right) { return model::Quotient(BytesOf(left), BytesOf(right)); }
// The correctly rounded sum of two nonzero operands, and what AddReals should give.
Outcome ExactSum(Real left, Real right) { return model::RoundedSum(BytesOf(left), BytesOf(right)); }
Outcome ExpectedSum(Real left, Real right) { return model::Sum(BytesOf(left), BytesOf(right)); }

// -1, 0, +1 by RealCompare's order: sign bits first, zeros of one sign equal, otherwise
// by exact value.
int ExpectedOrder(Real left, Real right) {
  if (NegativeOf(left) != NegativeOf(right)) return NegativeOf(left) ? -1 : 1;
  if (ZeroExponent(left) && ZeroExponent(right)) return 0;
  const int order = cmp(ExactValue(left), ExactValue(right));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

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
       Show(Fault(model::Overflow))},
      {"largest + 2^85", [&] { return Of(AddReals(Largest, PowerOfTwo(85))); }, Show(Largest)},
      {"1 / 3", [&] { return Of(DivideReals(one, three)); }, Show(Make(false, 127, 0xAAAAAAAAABull))},
      {"2^64 * 2^63 overflows", [&] { return Of(MultiplyReals(PowerOfTwo(64), PowerOfTwo(63))); },
       Show(Fault(model::Overflow))},
      {"2^64 * 2^62", [&] { return Of(MultiplyReals(PowerOfTwo(64), PowerOfTwo(62))); }, Show(PowerOfTwo(126))},
      {"2^-64 * 2^-64", [&] { return Of(MultiplyReals(PowerOfTwo(-64), PowerOfTwo(-64))); },
       Show(PowerOfTwo(-128))},
      {"2^-64 * 2^-65 underflows to zero", [&] { return Of(MultiplyReals(PowerOfTwo(-64), PowerOfTwo(-65))); },
       Show(AllZero)},
      {"0 / 0", [&] { return Of(DivideReals(AllZero, AllZero)); }, Show(Fault(model::DivisionByZero))},
      {"5 / 0", [&] { return Of(DivideReals(five, AllZero)); }, Show(Fault(model::DivisionByZero))},
      {"5 / (zero with other bits set)", [&] { return Of(DivideReals(five, garbageZero)); },
       Show(Fault(model::DivisionByZero))},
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
    EXPECT_EQ(Show(DivideReals(x, zero)), Show(Fault(model::DivisionByZero)));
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
    const Outcome expected = model::Nearest(mpq_class(static_cast<long>(wide)));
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
        if (next.code == 0) right = ToReal(next.value);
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
using model::LargestScale;

TEST(RealArithmetic, PowersOfTenAreNearestToExactPowers) {
  ASSERT_EQ(PowersOfTenCount, TableEntries);
  for (int j = 0; j < TableEntries; ++j) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(4 * j));
    EXPECT_EQ(Show(PowersOfTen[j]), Show(NearestReal(power))) << "10^" << 4 * j;
  }
}

// The scaling as the model forms it; a failure (k outside -38..38, or a result of 2^127
// or more) is given as an overflow.
Outcome ExpectedScale(Real v, int k) { return model::Scale(BytesOf(v), k); }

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
      const bool same = expected.code == 0 ? !actual.failed && BytesOf(actual.value) == expected.value : actual.failed;
      if (!same) {
        ++reported;
        ADD_FAILURE() << "ScaleByPowerOfTen(" << Show(v) << ", " << k << ")\n  expected "
                      << (expected.code == 0 ? Show(expected.value) : "failure") << "\n  got      "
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
      ASSERT_EQ(scaled.code, 0);
      const Real magnitude = ToReal(scaled.value);
      for (const bool negative : {false, true}) {
        const Real expected = negative && !ZeroExponent(magnitude) ? Negated(magnitude) : magnitude;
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
  if (exact.code == 0 && !model::IsZero(exact.value) && Matches(OneUnitFurther(ToReal(exact.value)), got)) {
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
// The steps of a computation.

constexpr CodeLocation FirstPlace = At::SumXAdd;
constexpr CodeLocation SecondPlace = At::BQuotient;

// Until a fault every step is its pure operation; the first fault is kept with the
// location of its step, and every step after it gives zero and keeps that fault.
TEST(RealSteps, GiveThePureResultsUntilTheFirstFaultAndKeepIt) {
  OperandSource source(0x5EED0006);
  for (int i = 0; i < 2000; ++i) {
    // Middle exponents keep every result in range.
    const Real l = source.Random(source.Between(100, 160));
    const Real r = source.Random(source.Between(100, 160));
    SCOPED_TRACE(ShowPair(l, r));
    RealSteps steps;
    EXPECT_EQ(Show(steps.RealAdd(l, r, FirstPlace)), Show(ExpectedSum(l, r)));
    EXPECT_EQ(Show(steps.RealSub(l, r, FirstPlace)), Show(ExpectedSum(l, Negated(r))));
    EXPECT_EQ(Show(steps.RealMul(l, r, FirstPlace)), Show(ExactProduct(l, r)));
    EXPECT_EQ(Show(steps.RealSqr(l, FirstPlace)), Show(ExactProduct(l, l)));
    EXPECT_EQ(Show(steps.RealDiv(l, r, FirstPlace)), Show(ExactQuotient(l, r)));
    EXPECT_FALSE(steps.failed());
  }

  const Real five = Make(false, 131, 5 * (LeadingBit >> 2));
  const struct {
    const char* what;
    Real (*fail)(RealSteps&);
    RunCode code;
  } faults[] = {
      {"5 / 0", [](RealSteps& s) { return s.RealDiv(Make(false, 131, 5 * (LeadingBit >> 2)), AllZero, SecondPlace); },
       200},
      {"0 / 0", [](RealSteps& s) { return s.RealDiv(AllZero, AllZero, SecondPlace); }, 200},
      {"2^64 * 2^63", [](RealSteps& s) { return s.RealMul(PowerOfTwo(64), PowerOfTwo(63), SecondPlace); }, 205},
      {"largest squared", [](RealSteps& s) { return s.RealSqr(Largest, SecondPlace); }, 205},
      {"largest + largest", [](RealSteps& s) { return s.RealAdd(Largest, Largest, SecondPlace); }, 205},
      {"largest - -largest", [](RealSteps& s) { return s.RealSub(Largest, Negated(Largest), SecondPlace); }, 205},
      {"largest / 2^-1", [](RealSteps& s) { return s.RealDiv(Largest, PowerOfTwo(-1), SecondPlace); }, 205},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    RealSteps steps;
    EXPECT_EQ(Show(steps.RealAdd(five, five, FirstPlace)), Show(Make(false, 132, 5 * (LeadingBit >> 2))));
    EXPECT_EQ(Show(f.fail(steps)), Show(AllZero));
    EXPECT_TRUE(steps.failed());
    EXPECT_EQ(steps.fault.code, f.code);
    EXPECT_EQ(Where(steps.fault.at), Where(SecondPlace));
    // Later steps give zero, also those that would fault otherwise, and the first fault stays.
    EXPECT_EQ(Show(steps.RealAdd(five, five, FirstPlace)), Show(AllZero));
    EXPECT_EQ(Show(steps.RealDiv(five, AllZero, FirstPlace)), Show(AllZero));
    EXPECT_EQ(Show(steps.RealMul(Largest, Largest, FirstPlace)), Show(AllZero));
    EXPECT_EQ(steps.fault.code, f.code);
    EXPECT_EQ(Where(steps.fault.at), Where(SecondPlace));
  }
}

}  // namespace
