// Real arithmetic: every operation unpacks its operands, handles zeros first, works on
// plain unsigned integers, and ends in the one shared round-and-pack step.
#include "real.h"

#include <bit>
#include <cmath>

#include "stop.h"

namespace {

// The working integer of addition, multiplication and division: 48 bits, the 40
// significand bits followed by 8 guard bits.
constexpr int GuardBits = 8;
constexpr std::uint64_t WorkTopBit = std::uint64_t{1} << 47;
constexpr std::uint64_t WorkCarryBit = std::uint64_t{1} << 48;
// Half a unit of the last kept bit: adding it and truncating rounds halves away from zero.
constexpr std::uint64_t HalfUnit = std::uint64_t{1} << (GuardBits - 1);
constexpr std::uint64_t WorkFractionField = RealFractionMask << GuardBits;
static_assert(GuardBits == RealFractionShift, "the working integer lines up with the layout");
constexpr int LargestExponentByte = 255;
// An addend this many places below the larger one cannot reach its rounding bit.
constexpr int NegligibleExponentGap = 41;
// Quotient bits kept by the division: a units bit and 41 fraction bits, one more than a
// significand needs below 1, so that the rounding bit is always known.
constexpr int QuotientBits = 42;
constexpr std::uint64_t QuotientUnitsBit = std::uint64_t{1} << (QuotientBits - 1);

constexpr RealResult Exact(Real value) { return {value, RealFault::None}; }

// The shared last step: work is a 48-bit integer with bit 47 set, exponent the exponent
// byte it stands for.  Rounds by adding half a unit (a carry out of bit 47 moves the
// exponent up), then flushes to zero below 2^-128 and faults at 2^127 and above.
RealResult RoundAndPack(bool negative, int exponent, std::uint64_t work) {
  work += HalfUnit;
  if (work & WorkCarryBit) {
    work = WorkTopBit;
    ++exponent;
  }
  if (exponent <= 0) return Exact(RealZero);
  if (exponent > LargestExponentByte) return {RealZero, RealFault::Overflow};
  // Bits 8..46 of the working integer are the fraction, in the very bits it occupies in
  // a Real; its bit 47, the leading 1, is where the sign goes.
  return Exact(Real{(work & WorkFractionField) | static_cast<std::uint64_t>(exponent) | (negative ? RealSignBit : 0)});
}

// The 40-bit significand followed by the 8 guard bits: the Real's own fraction field,
// with the leading 1 in place of the sign bit.
constexpr std::uint64_t WorkingSignificand(Real x) { return (x.bits & WorkFractionField) | WorkTopBit; }

// The top 48 bits of the 80-bit product of two 40-bit significands (the low 32 bits
// dropped), by one widening multiplication (a GCC and Clang extension).
std::uint64_t ProductTop48(std::uint64_t x, std::uint64_t y) {
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>((static_cast<Wide>(x) * y) >> 32);
}

// floor(dividend * 2^41 / divisor) for two 40-bit significands: the quotient in
// [2^40, 2^42).  Two 64-bit divisions: dividend * 2^23 < 2^63 gives the high part, and
// its remainder (< divisor < 2^40) times 2^18 the low 18 bits.
std::uint64_t TruncatedQuotient(std::uint64_t dividend, std::uint64_t divisor) {
  constexpr int FirstStep = 23, SecondStep = QuotientBits - 1 - FirstStep;
  const std::uint64_t high = (dividend << FirstStep) / divisor;
  const std::uint64_t remainder = (dividend << FirstStep) % divisor;
  return high << SecondStep | (remainder << SecondStep) / divisor;
}

}  // namespace

RealResult AddReals(Real left, Real right) {
  if (IsZero(right)) return Exact(left);
  if (IsZero(left)) return Exact(right);

  // On equal exponents the right operand counts as the larger.
  const bool leftLarger = ExponentByte(left) > ExponentByte(right);
  const Real large = leftLarger ? left : right;
  const Real small = leftLarger ? right : left;
  const int gap = ExponentByte(large) - ExponentByte(small);
  if (gap >= NegligibleExponentGap) return Exact(large);

  const std::uint64_t largeWork = WorkingSignificand(large);
  const std::uint64_t smallWork = WorkingSignificand(small) >> gap;  // truncated
  int exponent = ExponentByte(large);
  bool negative = SignBit(large);
  std::uint64_t work;
  if (SignBit(large) == SignBit(small)) {
    work = largeWork + smallWork;
    if (work & WorkCarryBit) {
      work >>= 1;
      ++exponent;
    }
  } else {
    if (largeWork == smallWork) return Exact(RealZero);
    if (largeWork > smallWork) {
      work = largeWork - smallWork;
    } else {
      work = smallWork - largeWork;
      negative = SignBit(small);
    }
    while ((work & WorkTopBit) == 0) {
      work <<= 1;
      if (--exponent == 0) return Exact(RealZero);
    }
  }
  return RoundAndPack(negative, exponent, work);
}

RealResult SubtractReals(Real left, Real right) { return AddReals(left, WithSignFlipped(right)); }

RealResult MultiplyReals(Real left, Real right) {
  if (IsZero(left) || IsZero(right)) return Exact(RealZero);
  const bool negative = SignBit(left) != SignBit(right);
  // The top 48 bits of the product carry their leading 1 at bit 47 when the product of
  // the two significands is 2 or more: one above the sum of the unbiased exponents.
  int exponent = ExponentByte(left) + ExponentByte(right) - (RealExponentBias - 1);
  std::uint64_t work = ProductTop48(Significand(left), Significand(right));
  if ((work & WorkTopBit) == 0) {
    work <<= 1;
    --exponent;
  }
  return RoundAndPack(negative, exponent, work);
}

RealResult DivideReals(Real left, Real right) {
  if (IsZero(right)) return {RealZero, RealFault::DivisionByZero};
  if (IsZero(left)) return Exact(RealZero);
  const bool negative = SignBit(left) != SignBit(right);
  int exponent = ExponentByte(left) - ExponentByte(right) + RealExponentBias;
  const std::uint64_t quotient = TruncatedQuotient(Significand(left), Significand(right));
  // Place the quotient's leading 1 at bit 47; its rounding bit then lands on bit 7.
  std::uint64_t work;
  if (quotient & QuotientUnitsBit) {
    work = quotient << (47 - (QuotientBits - 1));
  } else {
    work = quotient << (47 - (QuotientBits - 2));
    --exponent;
  }
  return RoundAndPack(negative, exponent, work);
}

int RealCompare(Real left, Real right) {
  if (SignBit(left) != SignBit(right)) return SignBit(left) ? -1 : 1;
  if (IsZero(left) && IsZero(right)) return 0;
  // Exponent byte, then fraction: together they order the magnitudes.
  const std::uint64_t leftKey = std::uint64_t{ExponentByte(left)} << RealFractionBits | Fraction(left);
  const std::uint64_t rightKey = std::uint64_t{ExponentByte(right)} << RealFractionBits | Fraction(right);
  if (leftKey == rightKey) return 0;
  const int magnitudeOrder = leftKey < rightKey ? -1 : 1;
  return SignBit(left) ? -magnitudeOrder : magnitudeOrder;
}

Real RealFromWhole(bool negative, std::uint64_t whole) {
  if (whole == 0) return RealZero;
  const int width = static_cast<int>(std::bit_width(whole));  // 1..40
  // A value of width w lies in [2^(w-1), 2^w): exponent byte 129 + w - 1.
  return PackReal(negative, static_cast<std::uint8_t>(RealExponentBias - 1 + width),
                  whole << (RealFractionBits + 1 - width));
}

Real RealFromInteger(std::int32_t n) {
  const std::int64_t wide = n;
  return RealFromWhole(n < 0, static_cast<std::uint64_t>(n < 0 ? -wide : wide));  // up to 2^31
}

double RealToDouble(Real x) {
  if (IsZero(x)) return 0.0;
  const double magnitude =
      std::ldexp(static_cast<double>(Significand(x)), ExponentByte(x) - RealExponentBias - RealFractionBits);
  return SignBit(x) ? -magnitude : magnitude;
}

// Exponent byte and significand of the Real nearest to 10^(4j): the powers up to 10^16
// are exact; the larger ones are 10^(4j) rounded to 40 bits, nearest.
constexpr Real PowerOfTen(std::uint8_t exponent, std::uint64_t significand) {
  return PackReal(false, exponent, significand);
}
const Real PowersOfTen[PowersOfTenCount] = {
    PowerOfTen(0x81, 0x8000000000),  // 10^0
    PowerOfTen(0x8E, 0x9C40000000),  // 10^4
    PowerOfTen(0x9B, 0xBEBC200000),  // 10^8
    PowerOfTen(0xA8, 0xE8D4A51000),  // 10^12
    PowerOfTen(0xB6, 0x8E1BC9BF04),  // 10^16
    PowerOfTen(0xC3, 0xAD78EBC5AC),  // 10^20
    PowerOfTen(0xD0, 0xD3C21BCECD),  // 10^24
    PowerOfTen(0xDE, 0x813F3978F9),  // 10^28
    PowerOfTen(0xEB, 0x9DC5ADA82B),  // 10^32
    PowerOfTen(0xF8, 0xC097CE7BC9),  // 10^36
};

ScaleResult ScaleByPowerOfTen(Real v, int k) {
  if (k < -MaxDecimalScale || k > MaxDecimalScale) return {RealZero, true};
  constexpr int TableStep = 4;  // the table holds every fourth power
  const int n = k < 0 ? -k : k;
  Real power = PowersOfTen[n / TableStep];
  for (int i = 0; i < n % TableStep; ++i) power = MultiplyReals(power, RealTen).value;  // <= 10^38: no fault
  const RealResult scaled = k >= 0 ? MultiplyReals(v, power) : DivideReals(v, power);
  return {scaled.value, scaled.fault != RealFault::None};
}

namespace {
Real ValueOrStop(RealResult result, CodeLocation at) {
  if (result.fault != RealFault::None) StopWithError(static_cast<RunCode>(result.fault), at);
  return result.value;
}
}  // namespace

Real RealAdd(Real left, Real right, CodeLocation at) { return ValueOrStop(AddReals(left, right), at); }
Real RealSub(Real left, Real right, CodeLocation at) { return ValueOrStop(SubtractReals(left, right), at); }
Real RealMul(Real left, Real right, CodeLocation at) { return ValueOrStop(MultiplyReals(left, right), at); }
Real RealSqr(Real x, CodeLocation at) { return ValueOrStop(MultiplyReals(x, x), at); }
Real RealDiv(Real left, Real right, CodeLocation at) { return ValueOrStop(DivideReals(left, right), at); }
