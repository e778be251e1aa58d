// Text output: fields of text and numbers stored into a stream (the stream unit hands
// them to the host), and the conversion of a Real into its digits and fixed-point text.
#include "output.h"

#include <cstring>

#include "stream.h"
#include "text.h"

namespace {

// Stores the spaces that right-align `length` characters in `width`; none when the
// width is not greater than the length.
void StoreLeadingSpaces(TextStream& stream, std::size_t length, std::int16_t width) {
  if (width <= 0 || length >= static_cast<std::size_t>(width)) return;
  StoreCopies(stream, Space, static_cast<std::size_t>(width) - length);
}

// Stores the characters of `text` in order.
void StoreChars(TextStream& stream, std::string_view text) {
  StoreBytes(stream, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

void WriteText(TextStream& stream, std::string_view text, std::int16_t width) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  StoreLeadingSpaces(stream, text.size(), width);
  StoreChars(stream, text);
}

void WriteChar(TextStream& stream, char c, std::int16_t width) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  StoreLeadingSpaces(stream, 1, width);
  StoreByte(stream, static_cast<std::uint8_t>(c));
}

void WriteReal(TextStream& stream, Real value, std::int16_t width, std::int16_t decimals) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  const FixedText text = RealToFixedText(value, decimals);
  StoreLeadingSpaces(stream, text.length, width);
  StoreChars(stream, text.view());
}

void EndLine(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  StoreByte(stream, CarriageReturn);
  StoreByte(stream, LineFeed);
  if (stream.isDevice) RecordFailure(HandOver(stream));
}

namespace {

// log10(2) as 77/256, with an offset of 5/256, for the decimal exponent estimate.
constexpr int Log2Numerator = 77;
constexpr int Log2Denominator = 256;
constexpr int EstimateOffset = 5;
// The one estimate below the scaling's range (exponent byte 1) is moved into it.
constexpr int LowestEstimate = -MaxDecimalScale;
// The exponent byte of a Real in [1, 2) is the bias; E counts from one below that.
constexpr int ExponentOfOne = RealExponentBias;
constexpr int ExponentOrigin = RealExponentBias - 1;
// s in [1, 10) as a fixed-point integer: 4 integer bits and 44 fraction bits.
constexpr int DigitFractionBits = 44;
constexpr std::uint64_t DigitFractionMask = (std::uint64_t{1} << DigitFractionBits) - 1;
constexpr unsigned DecimalBase = 10;
static_assert(SignificantDigits % 2 == 0, "the digits come in pairs");
// "00", "01", ... "99" one after the other: the two digits of 0..99.
struct DigitPairText {
  char text[2 * DecimalBase * DecimalBase];
};
constexpr DigitPairText FormDigitPairs() {
  DigitPairText pairs{};
  for (unsigned n = 0; n < DecimalBase * DecimalBase; ++n) {
    pairs.text[2 * n] = static_cast<char>('0' + n / DecimalBase);
    pairs.text[2 * n + 1] = static_cast<char>('0' + n % DecimalBase);
  }
  return pairs;
}
constexpr DigitPairText DigitPairs = FormDigitPairs();

// floor(numerator / denominator) for a positive denominator, also for negative numerators.
constexpr int FloorDivide(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

}  // namespace

DigitString RealToDigits(Real value) {
  DigitString result{};
  if (IsZero(value)) {
    for (char& digit : result.digits) digit = '0';
    result.k = 0;
    return result;
  }
  const int e = ExponentByte(value) - ExponentOrigin;  // 2^(e-1) <= |value| < 2^e
  int k = FloorDivide(Log2Numerator * e + EstimateOffset, Log2Denominator);
  if (k < LowestEstimate) k = LowestEstimate;

  // With k in -38..38 the scaling gives 0.29..9.91, so it neither fails nor overflows.
  Real s = ScaleByPowerOfTen(RealAbs(value), -k).value;
  if (ExponentByte(s) < ExponentOfOne) {
    s = MultiplyReals(s, RealTen).value;
    --k;
  }

  // s = significand * 2^(exponent - 129 - 39); the shift 5..8 keeps every bit of it.
  const int shift = DigitFractionBits - RealFractionBits - (ExponentOfOne - ExponentByte(s));
  std::uint64_t f = Significand(s) << shift;
  // Two digits a step: floor(100 x) is the next two digits of x in [0, 1), so the cut
  // digits come out as they would one by one (f * 10 of an s below 10 stays below 2^51).
  f *= DecimalBase;
  for (int i = 0; i < SignificantDigits; i += 2) {
    const std::uint64_t pair = f >> DigitFractionBits;  // 0..99
    std::memcpy(result.digits + i, DigitPairs.text + 2 * pair, 2);
    f = (f & DigitFractionMask) * (DecimalBase * DecimalBase);
  }
  result.k = static_cast<std::int16_t>(k);
  return result;
}

namespace {

// A digit string cut and rounded for a text: its first `length` digits are written,
// every position past them reads '0', and string.k is the decimal exponent after the
// rounding.
struct RoundedDigits {
  DigitString string;
  int length;
};

// The digits a text with d decimals (0..11) writes: the n = d + k + 1 digits down to
// the last decimal place, at most 11, rounded half up on the digit after them.  For
// n < 0 no digit is kept and nothing is rounded; a carry past the first digit (or from
// n = 0) leaves the single digit 1, one decimal place higher.
RoundedDigits RoundDigits(DigitString digits, int d) {
  RoundedDigits rounded{digits, 0};
  const int n = d + digits.k + 1;
  if (n < 0) return rounded;
  // At most 11 significant digits are written; the twelfth only rounds.
  const int kept = n > SignificantDigits - 1 ? SignificantDigits - 1 : n;
  rounded.length = kept;
  if (digits.digits[kept] < '5') return rounded;
  int position = kept - 1;
  while (position >= 0 && digits.digits[position] == '9') {
    rounded.length = position;  // the digit that would pass 9 is dropped
    --position;
  }
  if (position >= 0) {
    ++rounded.string.digits[position];
  } else {
    rounded.string.digits[0] = '1';
    rounded.length = 1;
    ++rounded.string.k;
  }
  return rounded;
}

// The fixed-point text of rounded digits with d decimals (0..11): "-" when `negative`,
// the integer part ("0" below 1), then for d > 0 the point and d decimals.
FixedText AssembleFixedText(bool negative, const RoundedDigits& rounded, int d) {
  const int k = rounded.string.k;
  const auto digitAt = [&](int position) { return position < rounded.length ? rounded.string.digits[position] : '0'; };
  FixedText text;  // only what is put is read
  int out = 0;
  const auto put = [&](char c) { text.chars[out++] = c; };
  if (negative) put('-');
  int next = 0;  // the next digit of the string to write
  if (k < 0) {
    put('0');
  } else {
    for (; next <= k; ++next) put(digitAt(next));
  }
  if (d > 0) {
    put('.');
    int zeros = k < -1 ? -k - 1 : 0;
    if (zeros > d) zeros = d;
    for (int i = 0; i < zeros; ++i) put('0');
    for (int i = zeros; i < d; ++i, ++next) put(digitAt(next));
  }
  text.length = static_cast<std::uint8_t>(out);
  return text;
}

}  // namespace

FixedText RealToFixedText(Real value, std::int16_t decimals) {
  const int d = decimals < 0 ? 0 : (decimals > MaxDecimals ? MaxDecimals : decimals);
  return AssembleFixedText(SignBit(value), RoundDigits(RealToDigits(value), d), d);
}
