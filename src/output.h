// Text output: texts, characters and Reals written into a text stream, and the
// rendering of a Real as a fixed-point decimal text.
#pragma once

#include <cstdint>
#include <string_view>

#include "real.h"
#include "stream.h"

// The writing operations go through the stream unit's start check: they do nothing
// while a failure is pending, and record 105 on a stream not open for writing.  Each writes (width - length) spaces when that is
// positive, then its text; nothing is ever cut.
void WriteText(TextStream& stream, std::string_view text, std::int16_t width);
void WriteChar(TextStream& stream, char c, std::int16_t width);
// The text of RealToFixedText(value, decimals), right-aligned in `width`.
void WriteReal(TextStream& stream, Real value, std::int16_t width, std::int16_t decimals);
// CR LF, then, on a character device, the hand-over of the buffer.
void EndLine(TextStream& stream);

inline constexpr int SignificantDigits = 12;

// The first twelve decimal digits of |value| (cut, not rounded) after scaling by the
// estimated power of ten, and the decimal exponent k: |value| ~ d0.d1...d11 * 10^k.
// Zero gives twelve '0' and k = 0; otherwise d0 is not '0' and k lies in -39..38.
struct DigitString {
  char digits[SignificantDigits];
  std::int16_t k;
};
DigitString RealToDigits(Real value);

// At most 11 decimals are written, and at most 11 significant digits.
inline constexpr int MaxDecimals = 11;
// The largest Real, about 1.7e38, has 39 integer digits.
inline constexpr int MaxIntegerDigits = MaxDecimalScale + 1;
// The longest fixed-point text: "-", the integer digits, "." and the decimals.
inline constexpr int MaxFixedTextLength = 1 + MaxIntegerDigits + 1 + MaxDecimals;

struct FixedText {
  char chars[MaxFixedTextLength];  // the text is the first `length`; the rest is never read
  std::uint8_t length;             // 1..MaxFixedTextLength
  std::string_view view() const { return {chars, length}; }
};
// The fixed-point text of `value` with `decimals` decimals (more than 11 count as 11,
// fewer than 0 as 0), at most 11 significant digits, rounded half up on the magnitude;
// "-" whenever the sign bit is set.
FixedText RealToFixedText(Real value, std::int16_t decimals);
