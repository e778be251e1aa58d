// Real arithmetic: every operation handles zeros first and works on plain unsigned
// integers.  Every result is rounded to 40 bits, to nearest, halves away from zero, by
// one of two named steps: RoundAndPack, which rounds a 48-bit working integer and packs
// it with its exponent, and RoundInLayout, which rounds a sum or difference that keeps
// its larger operand's exponent on that operand's six bytes, to the same bits.
#include "real.h"

#include <bit>
#include <cassert>
#include <limits>

// Exponent byte and significand of the Real nearest to 10^(4j): the powers up to 10^16
// are exact; the larger ones are 10^(4j) rounded to 40 bits, nearest.
constexpr Real PowersOfTen[PowersOfTenCount] = {
    PackReal(false, 0x81, 0x8000000000),  // 10^0
    PackReal(false, 0x8E, 0x9C40000000),  // 10^4
    PackReal(false, 0x9B, 0xBEBC200000),  // 10^8
    PackReal(false, 0xA8, 0xE8D4A51000),  // 10^12
    PackReal(false, 0xB6, 0x8E1BC9BF04),  // 10^16
    PackReal(false, 0xC3, 0xAD78EBC5AC),  // 10^20
    PackReal(false, 0xD0, 0xD3C21BCECD),  // 10^24
    PackReal(false, 0xDE, 0x813F3978F9),  // 10^28
    PackReal(false, 0xEB, 0x9DC5ADA82B),  // 10^32
    PackReal(false, 0xF8, 0xC097CE7BC9),  // 10^36
};

namespace {

// ---------------------------------------------------------------------------------------
// The working integer and the shared rounding step.

// The working integer of addition, multiplication and division: 48 bits, the 40
// significand bits followed by 8 guard bits.
constexpr int GuardBits = 8;
constexpr int WorkBits = 48;
constexpr int WorkLeadingPlace = WorkBits - 1;  // where a normalised integer has its leading 1
constexpr std::uint64_t WorkTopBit = std::uint64_t{1} << WorkLeadingPlace;
constexpr std::uint64_t WorkCarryBit = std::uint64_t{1} << WorkBits;
// Half a unit of the last kept bit: adding it and truncating rounds halves away from zero.
constexpr std::uint64_t HalfUnit = std::uint64_t{1} << (GuardBits - 1);
// The guard bits lie where a Real keeps its exponent byte, so a working integer's
// fraction bits are in the very places they occupy in a Real.
static_assert(GuardBits == RealFractionShift, "the working integer lines up with the layout");
constexpr std::uint64_t WorkFractionField = RealFractionMask << GuardBits;
constexpr int LargestExponentByte = 255;

constexpr RealResult Faultless(Real value) { return {value, NoFault}; }
constexpr Fault DivisionByZero{CodeDivisionByZero, NoLocation};
constexpr Fault Overflow{CodeOverflow, NoLocation};

// A working integer, 48 bits with bit 47 set once normalised, and the exponent byte it
// stands for.
struct Working {
  int exponent;
  std::uint64_t guardedSignificand;
};

// Adding half a unit rounds; a carry out of bit 47 moves the exponent up.
constexpr Working Round(Working w) {
  const std::uint64_t rounded = w.guardedSignificand + HalfUnit;
  if (rounded & WorkCarryBit) [[unlikely]] return {w.exponent + 1, WorkTopBit};
  return {w.exponent, rounded};
}

// A rounded working integer and its exponent byte, 1..255, as a Real.  Bits 8..46 of
// the integer are the fraction; its bit 47, the leading 1, is where the sign goes, given
// as the Real's sign bit, set or clear.
constexpr Real Pack(std::uint64_t sign, Working r) {
  return Real{((r.guardedSignificand ^ WorkTopBit) & ~RealExponentMask) | static_cast<std::uint64_t>(r.exponent) |
              sign};
}

// The shared last step: rounds, then flushes to zero below 2^-128 and faults at 2^127
// and above.
constexpr RealResult RoundAndPack(std::uint64_t sign, Working w) {
  const Working r = Round(w);
  // One unsigned comparison tells an exponent byte 1..255 from both ways out of range.
  if (static_cast<unsigned>(r.exponent - 1) >= LargestExponentByte) [[unlikely]] {
    if (r.exponent <= 0) return Faultless(RealZero);
    return {RealZero, Overflow};
  }
  return Faultless(Pack(sign, r));
}

// The 40-bit significand followed by the 8 guard bits: the Real's own fraction field,
// with the leading 1 in place of the sign bit.
constexpr std::uint64_t GuardedSignificand(Real x) { return (x.bits | WorkTopBit) & ~RealExponentMask; }

// ---------------------------------------------------------------------------------------
// Addition.  `large` is the operand whose exponent counts as the larger, `smallWork` the
// other one's working integer shifted to it (0..40 places, truncated).

// An addend this many places below the larger operand cannot reach its rounding bit.
constexpr int NegligibleExponentGap = 41;

// Rounding on the layout, for a sum or difference that keeps the exponent of `large`.
// The working integer of `large` is 2^47 plus its fraction field, a multiple of 2^8, so
// rounding its sum with an addend t (negative for a difference) rounds the addend alone:
//   floor((largeWork + t + 2^7) / 2^8) * 2^8 = largeWork + ((t + 2^7) & ~(2^8 - 1)),
// the mask taken in two's complement, where it rounds down for a negative t too.  While
// that rounded integer stays in [2^47, 2^48), the exponent stays, and the integer
// differs from largeWork in the fraction field alone: the result is the six bytes of
// `large` with the rounded addend added in place, sign and exponent untouched.  `addend`
// is t modulo 2^64; the caller makes sure that the exponent stays.
constexpr Real RoundInLayout(Real large, std::uint64_t addend) {
  return Real{large.bits + ((addend + HalfUnit) & ~RealExponentMask)};
}

// Equal signs, the sum reaching 2^48 before or after rounding: one place up.
RealResult SumCarried(Real large, std::uint64_t smallWork) {
  const std::uint64_t sum = GuardedSignificand(large) + smallWork;
  // A sum of 49 bits drops its lowest bit and moves the exponent up.
  const int carry = static_cast<int>(sum >> WorkBits);
  return RoundAndPack(large.bits & RealSignBit, {ExponentByte(large) + carry, sum >> carry});
}

// Different signs, the difference below 2^47: normalised by at least one place, so its
// exponent only falls, and rounding can at most bring it back.
RealResult DifferenceNormalised(Real large, Real small, std::uint64_t smallWork) {
  const std::uint64_t largeWork = GuardedSignificand(large);
  std::uint64_t sign = large.bits & RealSignBit;
  std::uint64_t difference;
  // Only on equal exponents can the smaller operand's integer be the larger one.
  if (largeWork >= smallWork) {
    difference = largeWork - smallWork;
  } else {
    difference = smallWork - largeWork;
    sign = small.bits & RealSignBit;
  }
  if (difference == 0) return Faultless(RealZero);
  // All the left shifts at once: the exponent reaches 0 on the way exactly when they
  // are as many as the exponent or more.
  const int shift = std::countl_zero(difference) - (std::numeric_limits<std::uint64_t>::digits - WorkBits);
  const int exponent = ExponentByte(large);
  if (shift >= exponent) return Faultless(RealZero);
  return RoundAndPack(sign, {exponent - shift, difference << shift});
}

// AddReals for two nonzero operands, `gap` the difference of their exponent bytes.
inline RealResult AddOrdered(Real large, Real small, int gap) {
  if (gap >= NegligibleExponentGap) [[unlikely]] return Faultless(large);
  const std::uint64_t smallWork = GuardedSignificand(small) >> gap;  // truncated
  if (((large.bits ^ small.bits) & RealSignBit) == 0) {
    const Real sum = RoundInLayout(large, smallWork);
    // The exponent stays unless the fraction field carried into the bits above it.
    if (((sum.bits ^ large.bits) >> WorkLeadingPlace) == 0) [[likely]] return Faultless(sum);
    return SumCarried(large, smallWork);
  }
  // largeWork - smallWork keeps bit 47, so the exponent stays, exactly when the fraction
  // field of `large` covers the addend; rounding cannot then carry out of bit 47.
  if ((large.bits & WorkFractionField) >= smallWork) [[likely]] return Faultless(RoundInLayout(large, 0 - smallWork));
  return DifferenceNormalised(large, small, smallWork);
}

// ---------------------------------------------------------------------------------------
// Multiplication and division.

// The low bits of the 80-bit product of two 40-bit significands below its top 48.
constexpr int ProductDroppedBits = 2 * (RealFractionBits + 1) - WorkBits;  // 80 - 48 = 32

// The top 48 bits of the 80-bit product of two 40-bit significands (the low 32 bits
// dropped), by one widening multiplication (a GCC and Clang extension).
constexpr std::uint64_t ProductTop48(std::uint64_t x, std::uint64_t y) {
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>((static_cast<Wide>(x) * y) >> ProductDroppedBits);
}

// MultiplyReals, also for the table of powers formed at compile time.
constexpr RealResult Multiply(Real left, Real right) {
  // One test for both zeros: the product of the exponent bytes.
  if (ExponentByte(left) * ExponentByte(right) == 0) [[unlikely]] return Faultless(RealZero);
  const std::uint64_t sign = (left.bits ^ right.bits) & RealSignBit;
  std::uint64_t product = ProductTop48(Significand(left), Significand(right));
  // The product of two significands in [1, 2) lies in [1, 4): bit 47 leads when it is 2
  // or more, one above the sum of the unbiased exponents, and bit 46 otherwise.
  const int low = static_cast<int>((product >> WorkLeadingPlace) ^ 1);
  product <<= low;
  const int exponent = ExponentByte(left) + ExponentByte(right) - (RealExponentBias - 1) - low;
  return RoundAndPack(sign, {exponent, product});
}

// Quotient bits kept by the division: a units bit and 41 fraction bits, one more than a
// significand needs below 1, so that the rounding bit is always known.
constexpr int QuotientBits = 42;
constexpr std::uint64_t QuotientUnitsBit = std::uint64_t{1} << (QuotientBits - 1);

// floor(dividend * 2^41 / divisor) for two 40-bit significands: the quotient in
// [2^40, 2^42).  Two 64-bit divisions: dividend * 2^23 < 2^63 gives the high part, and
// its remainder (< divisor < 2^40) times 2^18 the low 18 bits.
std::uint64_t TruncatedQuotient(std::uint64_t dividend, std::uint64_t divisor) {
  constexpr int FirstStep = 23, SecondStep = QuotientBits - 1 - FirstStep;
  const std::uint64_t high = (dividend << FirstStep) / divisor;
  const std::uint64_t remainder = (dividend << FirstStep) % divisor;
  return high << SecondStep | (remainder << SecondStep) / divisor;
}

// The quotient of a nonzero dividend, given as its exponent byte and significand, by a
// nonzero Real: the working integer with its leading 1 at bit 47, before rounding.
Working Quotient(int exponent, std::uint64_t significand, Real right) {
  exponent += RealExponentBias - ExponentByte(right);
  const std::uint64_t quotient = TruncatedQuotient(significand, Significand(right));
  // Place the quotient's leading 1 at bit 47; its rounding bit then lands on bit 7.
  if (quotient & QuotientUnitsBit) return {exponent, quotient << (WorkLeadingPlace - (QuotientBits - 1))};
  return {exponent - 1, quotient << (WorkLeadingPlace - (QuotientBits - 2))};
}

// ---------------------------------------------------------------------------------------
// Whole numbers and powers of ten.

// The exponent byte and the 40-bit significand of a whole number 1 .. 2^40 - 1.
struct WholeParts {
  int exponent;
  std::uint64_t significand;
};
constexpr WholeParts PartsOfWhole(std::uint64_t whole) {
  const int width = static_cast<int>(std::bit_width(whole));  // 1..40
  // A value of width w lies in [2^(w-1), 2^w): exponent byte 129 + w - 1.
  return {RealExponentBias - 1 + width, whole << (RealFractionBits + 1 - width)};
}

// The Real of a whole number's parts, negated when `negative`.
constexpr Real PackWhole(bool negative, WholeParts parts) {
  return PackReal(negative, static_cast<std::uint8_t>(parts.exponent), parts.significand);
}

// 10^n for every n the scaling takes, 0..38, each formed as the scaling rule forms it:
// PowersOfTen[n / 4] multiplied by ten n % 4 times, every product rounded (none can
// overflow).  Formed once, by the compiler, so that a scaling is one operation.
struct ScalePowers {
  Real power[MaxDecimalScale + 1];
};
constexpr ScalePowers FormScalePowers() {
  constexpr int TableStep = 4;  // the table holds every fourth power
  ScalePowers table{};
  for (int n = 0; n <= MaxDecimalScale; ++n) {
    Real p = PowersOfTen[n / TableStep];
    for (int i = 0; i < n % TableStep; ++i) p = Multiply(p, RealTen).value;
    table.power[n] = p;
  }
  return table;
}
constexpr ScalePowers Scale = FormScalePowers();

}  // namespace

RealResult AddReals(Real left, Real right) {
  // On equal exponents the right operand counts as the larger.  A zero, exponent byte 0,
  // is always the smaller one: one test of it gives the other operand unchanged, or
  // `left` when both are zero.
  const int leftExponent = ExponentByte(left);
  const int rightExponent = ExponentByte(right);
  if (leftExponent > rightExponent) {
    if (rightExponent == 0) [[unlikely]] return Faultless(left);
    return AddOrdered(left, right, leftExponent - rightExponent);
  }
  if (leftExponent == 0) [[unlikely]] return Faultless(rightExponent == 0 ? left : right);
  return AddOrdered(right, left, rightExponent - leftExponent);
}

RealResult SubtractReals(Real left, Real right) { return AddReals(left, WithSignFlipped(right)); }

RealResult MultiplyReals(Real left, Real right) { return Multiply(left, right); }

RealResult DivideReals(Real left, Real right) {
  if (IsZero(right)) return {RealZero, DivisionByZero};
  if (IsZero(left)) return Faultless(RealZero);
  return RoundAndPack((left.bits ^ right.bits) & RealSignBit, Quotient(ExponentByte(left), Significand(left), right));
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
  return PackWhole(negative, PartsOfWhole(whole));
}

Real RealFromInteger(std::int32_t n) {
  const std::int64_t wide = n;
  return RealFromWhole(n < 0, static_cast<std::uint64_t>(n < 0 ? -wide : wide));  // up to 2^31
}

double RealToDouble(Real x) {
  if (IsZero(x)) return 0.0;
  // The same sign, exponent and fraction in the double's layout: its 52 fraction bits
  // hold the 39 of a Real and zeros, its exponent is biased by 1023 instead of 129.
  constexpr int DoubleFractionBits = 52;
  constexpr int DoubleExponentBias = 1023;
  constexpr int DoubleSignShift = 63;
  const std::uint64_t sign = std::uint64_t{SignBit(x)} << DoubleSignShift;
  const auto exponent = static_cast<std::uint64_t>(ExponentByte(x) - RealExponentBias + DoubleExponentBias);
  return std::bit_cast<double>(sign | exponent << DoubleFractionBits |
                               Fraction(x) << (DoubleFractionBits - RealFractionBits));
}

Real RealFromDecimal(bool negative, std::uint64_t whole, int fractionDigits) {
  assert(fractionDigits >= 0 && fractionDigits <= MaxDecimalFractionDigits);
  if (whole == 0) return RealZero;
  const WholeParts parts = PartsOfWhole(whole);
  // 10^0 multiplies by exactly 1: the whole number itself.
  if (fractionDigits == 0) return PackWhole(negative, parts);
  // 1 .. 2^40 over 10 .. 10^36 lies between 2^-120 and 2^40: the exponent byte stays in
  // range, and only the rounding remains.
  return Pack(negative ? RealSignBit : 0, Round(Quotient(parts.exponent, parts.significand, Scale.power[fractionDigits])));
}

ScaleResult ScaleByPowerOfTen(Real v, int k) {
  if (k < -MaxDecimalScale || k > MaxDecimalScale) return {RealZero, true};
  const RealResult scaled = k >= 0 ? Multiply(v, Scale.power[k]) : DivideReals(v, Scale.power[-k]);
  return {scaled.value, scaled.fault.failed()};
}
