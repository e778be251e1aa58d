// The data file reader.  Every read is one token scan and one conversion.  The scan
// takes bytes from the stream's 128-byte buffer, which the stream unit refills with one
// host read whenever it runs dry, and gives the token in place, or copied into a fixed
// buffer on the reading's stack when it crosses a refill.  The two parsers convert the
// token and never touch the stream; only the reads record a failure.
#include "reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "text.h"

namespace {

// ---------------------------------------------------------------------------------------
// The token scan.

// The file offset of the next byte the stream gives.
std::uint64_t NextOffset(const TextStream& stream) { return stream.bufferStart + stream.cursor; }

// Skips separators; true when a token character is next in the buffer, false in front
// of 1Ah or at the end of the file.  Runs through the buffer itself and calls out only
// to refill it.
bool SkipSeparators(TextStream& stream) {
  for (;;) {
    for (std::size_t position = stream.cursor; position < stream.fill; ++position) {
      const std::uint8_t byte = stream.buffer[position];
      if (IsSeparator(byte)) continue;
      stream.cursor = position;
      return byte != EndOfDataMark;
    }
    if (Refill(stream) == 0) return false;
  }
}

// Each byte of a word that ends a token (00h..20h) flagged in its top bit, exactly for
// the lowest such byte (a borrow can flag bytes above it, never below), which on a
// little-endian host is the first of them in memory.
constexpr std::uint64_t EveryByte = 0x0101010101010101u;
constexpr std::uint64_t TopBitOfEveryByte = EveryByte * 0x80u;
constexpr std::uint64_t TokenEndFlags(std::uint64_t word) {
  return (word - EveryByte * (LastSeparator + 1u)) & ~word & TopBitOfEveryByte;
}
static_assert(TokenEndFlags(0x2141'7E80'FF21'5A30u) == 0, "token characters 21h..FFh are not flagged");
static_assert(TokenEndFlags(0x2020'0000'1A0D'0A20u) == TopBitOfEveryByte, "00h..20h are");
static_assert(TokenEndFlags(0x2021'2121'2121'2121u) == 0x8000'0000'0000'0000u, "the last byte alone");

// How many of the `count` bytes at `from` are token characters before the first byte
// that ends a token.  Eight bytes at a time while a whole word is there: a value token
// is mostly shorter than one.
std::size_t TokenRun(const std::uint8_t* from, std::size_t count) {
  constexpr std::size_t WordBytes = sizeof(std::uint64_t);
  constexpr std::size_t BitsPerByte = 8;
  std::size_t length = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; count - length >= WordBytes; length += WordBytes) {
      std::uint64_t word = 0;
      std::memcpy(&word, from + length, WordBytes);
      const std::uint64_t flags = TokenEndFlags(word);
      if (flags != 0) return length + static_cast<unsigned>(std::countr_zero(flags)) / BitsPerByte;
    }
  }
  while (length < count && !EndsToken(from[length])) ++length;
  return length;
}

// A token that runs to the buffer's end, its first `length` characters at `from`: they
// are copied into `room` and the rest is taken from the following refills until a byte
// ends it, the file ends or `limit` characters are there.  Returns the token's length.
// Out of line: one token in many crosses a refill.
[[gnu::noinline]] std::size_t TakeAcrossRefills(TextStream& stream, const std::uint8_t* from, char* room,
                                                std::size_t length, std::size_t limit) {
  std::memcpy(room, from, length);
  while (length < limit && Refill(stream) != 0) {
    const std::size_t taken = TokenRun(stream.buffer, std::min(stream.fill, limit - length));
    std::memcpy(room + length, stream.buffer, taken);
    length += taken;
    stream.cursor = taken;
    if (taken < stream.fill) break;  // a byte in the buffer ends the token or the limit does
  }
  return length;
}

}  // namespace

Token ScanToken(TextStream& stream, char* room, std::size_t limit) {
  const bool found = SkipSeparators(stream);
  Token token{room, 0, NextOffset(stream)};
  stream.tokenStart = token.start;
  if (!found) return token;
  const std::uint8_t* from = stream.buffer + stream.cursor;
  const std::size_t available = stream.fill - stream.cursor;
  token.length = TokenRun(from, std::min(available, limit));
  stream.cursor += token.length;
  if (token.length == available && token.length < limit) [[unlikely]] {
    token.length = TakeAcrossRefills(stream, from, room, token.length, limit);
    return token;
  }
  token.chars = reinterpret_cast<const char*>(from);
  return token;
}

namespace {

// ---------------------------------------------------------------------------------------
// The conversions.

constexpr int DecimalBase = 10;
// A hexadecimal digit may still be shifted in while these top bits are clear.
constexpr std::uint32_t HexShiftOutMask = 0xF0000000u;
constexpr std::uint64_t LargestPositiveMagnitude = 2147483647u;   // 2^31 - 1
constexpr std::uint64_t LargestNegativeMagnitude = 2147483648u;   // 2^31
// The exponent written after "E" must lie in -63..63.
constexpr std::int32_t LargestWrittenExponent = 63;
// A scale below -36 is first divided down by 10^36, which cannot fail.
constexpr int PreScaleThreshold = -36;

constexpr Fault InvalidNumber{CodeInvalidNumber, NoLocation};

// The verdict of a conversion.
constexpr Fault Verdict(bool failed) { return failed ? InvalidNumber : NoFault; }

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + DecimalBase;
  if (c >= 'a' && c <= 'f') return c - 'a' + DecimalBase;
  return -1;
}

// Whether a Real operation faulted: the one place that looks at its fault.
bool Faulted(const RealResult& result) { return result.fault.failed(); }

// A run of characters being converted: what is left of it starts at `at`.
struct Cursor {
  const char* chars;
  std::size_t length;
  std::size_t at;
  bool atEnd() const { return at == length; }
  char peek() const { return chars[at]; }
  std::size_t left() const { return length - at; }
};

// Takes an optional "+" or "-"; true for "-".
bool TakeSign(Cursor& cursor) {
  if (cursor.atEnd() || (cursor.peek() != '+' && cursor.peek() != '-')) return false;
  return cursor.chars[cursor.at++] == '-';
}

// The digits of an integer token after its sign: decimal digits, or "$" and hexadecimal
// digits.  `value` is the magnitude for decimal digits (clamped just above the negative
// limit once out of range) and the 32 bits for hexadecimal ones.
struct IntegerDigits {
  std::uint64_t value;
  bool hex;
  bool failed;
};

IntegerDigits TakeIntegerDigits(Cursor& cursor) {
  IntegerDigits result{0, false, false};
  const std::size_t start = cursor.at;
  if (!cursor.atEnd() && cursor.peek() == '$') {
    result.hex = true;
    ++cursor.at;
    std::uint32_t bits = 0;
    int digit = 0;
    while (!cursor.atEnd() && (digit = HexDigitValue(cursor.peek())) >= 0) {
      if ((bits & HexShiftOutMask) != 0) result.failed = true;
      bits = static_cast<std::uint32_t>(bits << HexDigitBits) | static_cast<std::uint32_t>(digit);
      ++cursor.at;
    }
    result.failed = result.failed || cursor.at == start + 1;  // "$" with no digit after it
    result.value = bits;
    return result;
  }
  while (!cursor.atEnd() && IsDecimalDigit(cursor.peek())) {
    result.value = result.value * DecimalBase + static_cast<std::uint64_t>(cursor.peek() - '0');
    // Past the widest magnitude the value no longer matters; clamping keeps it bounded.
    if (result.value > LargestNegativeMagnitude) result.value = LargestNegativeMagnitude + 1;
    ++cursor.at;
  }
  result.failed = cursor.at == start;
  return result;
}

// An integer token at the cursor: sign, digits, range.  `left` is not set.
IntegerParse TakeInteger(Cursor& cursor) {
  const bool negative = TakeSign(cursor);
  const IntegerDigits digits = TakeIntegerDigits(cursor);
  IntegerParse result{0, 0, Verdict(digits.failed)};
  if (digits.failed) return result;
  if (digits.hex) {
    // Two's complement in 32 bits, negated in 32 bits for a "-".
    const auto bits = static_cast<std::uint32_t>(digits.value);
    result.value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return result;
  }
  if (digits.value > (negative ? LargestNegativeMagnitude : LargestPositiveMagnitude)) {
    result.fault = InvalidNumber;
    return result;
  }
  const auto magnitude = static_cast<std::int64_t>(digits.value);
  result.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return result;
}

// The mantissa of a value token, every digit before and after the "." accumulated into
// one whole number by v := v * 10, v := v + digit in Real arithmetic.
struct Mantissa {
  Real value;
  int fractionDigits;  // digits after the "."
  bool failed;         // no digit and no ".", or the whole number passed the largest Real
};

Mantissa TakeMantissa(Cursor& cursor) {
  Mantissa result{RealZero, 0, true};
  if (cursor.atEnd() || (!IsDecimalDigit(cursor.peek()) && cursor.peek() != '.')) return result;
  bool seenPoint = false;
  for (; !cursor.atEnd(); ++cursor.at) {
    const char c = cursor.peek();
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!IsDecimalDigit(c)) break;
    if (seenPoint) ++result.fractionDigits;
    const RealResult times = MultiplyReals(result.value, RealTen);
    if (Faulted(times)) return result;
    const RealResult plus = AddReals(times.value, RealFromWhole(false, static_cast<std::uint64_t>(c - '0')));
    if (Faulted(plus)) return result;
    result.value = plus.value;
  }
  result.failed = false;
  return result;
}

// The optional exponent of a value token: "E" or "e" and an integer token in -63..63.
struct Exponent {
  std::int32_t value;  // 0 without "E"
  bool failed;
};

Exponent TakeExponent(Cursor& cursor) {
  if (cursor.atEnd() || (cursor.peek() != 'E' && cursor.peek() != 'e')) return {0, false};
  ++cursor.at;
  const IntegerParse written = TakeInteger(cursor);
  const bool inRange = written.value >= -LargestWrittenExponent && written.value <= LargestWrittenExponent;
  return {written.value, written.fault.failed() || !inRange};
}

// v negated when `negative`; a zero is always the all-zero pattern, whatever the sign.
Real Signed(bool negative, Real v) {
  if (IsZero(v)) return RealZero;
  return negative ? WithSignFlipped(v) : v;
}

// v * 10^k for k = E - f in -74..38, a division below 10^-36 in two steps; fails for
// any other k and for a result beyond the largest Real.
ScaleResult ScaleMantissa(Real v, int k) {
  if (k < PreScaleThreshold) {
    v = ScaleByPowerOfTen(v, PreScaleThreshold).value;  // a division: cannot fail
    k -= PreScaleThreshold;
  }
  return ScaleByPowerOfTen(v, k);
}

}  // namespace

IntegerParse ParseInteger(const char* chars, std::size_t length) {
  Cursor cursor{chars, length, 0};
  IntegerParse result = TakeInteger(cursor);
  result.left = cursor.left();
  return result;
}

namespace {

// The general way, right for every token: the digits accumulated as one Real, then
// scaled.  Out of line: most tokens have the common form.
[[gnu::noinline]] RealParse ConvertByAccumulation(const char* chars, std::size_t length) {
  Cursor cursor{chars, length, 0};
  const bool negative = TakeSign(cursor);
  Real value = RealZero;
  bool failed = true;
  const Mantissa mantissa = TakeMantissa(cursor);
  if (!mantissa.failed) {
    const Exponent exponent = TakeExponent(cursor);
    if (!exponent.failed) {
      // The token is at most 64 characters, so k stays far inside int.
      const ScaleResult scaled = ScaleMantissa(mantissa.value, exponent.value - mantissa.fractionDigits);
      failed = scaled.failed;
      if (!failed) value = Signed(negative, scaled.value);
    }
  }
  return {value, cursor.left(), Verdict(failed)};
}

// A value token of the common form: an optional sign, then digits with at most one "."
// among them, at most MaxCommonDigits digits, and nothing else.  So few digits form a
// whole number below 2^40, where every step of the Real accumulation is exact, and k is
// -f, which takes one division: a plain integer and RealFromDecimal give the same bits.
constexpr std::size_t MaxCommonDigits = 12;
static_assert(1'000'000'000'000 <= RealExactWholeLimit, "12 digits form a whole number below 2^40");
static_assert(MaxCommonDigits <= MaxDecimalFractionDigits && MaxDecimalFractionDigits <= -PreScaleThreshold,
              "a common token is divided in one step, as the general way divides it");

// Takes decimal digits from [from, end) into `whole`; returns where they stop.
const char* TakeDigits(const char* from, const char* end, std::uint64_t& whole) {
  // Counted from below the end up to it, so that one step both moves and tests, and two
  // digits a round: fewer of the loop's own steps.
#pragma GCC unroll 2
  for (std::ptrdiff_t at = from - end; at != 0; ++at) {
    // Bytes below "0" wrap around to large values: one comparison tells a digit.
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(end[at])) - unsigned{'0'};
    if (digit >= DecimalBase) return end + at;
    whole = whole * DecimalBase + digit;
  }
  return end;
}

}  // namespace

// A token of the common form is converted directly; at its first character outside that
// form the general way starts over, from the token's first character.
RealParse ParseReal(const char* chars, std::size_t length) {
  const auto generalWay = [chars, length] { return ConvertByAccumulation(chars, length); };
  const char* const end = chars + length;
  const char* from = chars;
  if (length > 0 && (*from == '+' || *from == '-')) ++from;
  const auto marks = static_cast<std::size_t>(end - from);  // digits and "."
  if (marks == 0 || marks > MaxCommonDigits + 1) return generalWay();
  std::uint64_t whole = 0;
  from = TakeDigits(from, end, whole);
  int fractionDigits = 0;
  if (from == end) {
    if (marks > MaxCommonDigits) return generalWay();
  } else {
    if (*from != '.') return generalWay();
    const char* const fraction = from + 1;
    if (TakeDigits(fraction, end, whole) != end) return generalWay();
    fractionDigits = static_cast<int>(end - fraction);
  }
  return {RealFromDecimal(chars[0] == '-', whole, fractionDigits), 0, NoFault};
}

namespace {

// Whether a conversion took its whole token without a fault.  If not, records 106,
// overriding a read error met inside the token: the characters collected are judged as
// a token.
bool TookWholeToken(Fault fault, std::size_t left) {
  if (!fault.failed() && left == 0) return true;
  PendingIoError = CodeInvalidNumber;
  return false;
}

}  // namespace

std::int32_t ReadInteger(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return 0;
  char room[CountTokenLimit];
  const Token token = ScanToken(stream, room, CountTokenLimit);
  if (token.length == 0) return 0;
  const IntegerParse parsed = ParseInteger(token.chars, token.length);
  return TookWholeToken(parsed.fault, parsed.left) ? parsed.value : 0;
}

void SkipToNextLine(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return;
  for (;;) {
    // Every byte up to the next CR or 1Ah is taken, straight from the buffer.
    std::size_t position = stream.cursor;
    const std::size_t fill = stream.fill;
    while (position < fill && stream.buffer[position] != CarriageReturn && stream.buffer[position] != EndOfDataMark) {
      ++position;
    }
    stream.cursor = position;
    if (position < fill) {
      if (stream.buffer[position] == EndOfDataMark) return;  // never consumed
      ++stream.cursor;  // the CR, and an LF right after it, in this fill or the next
      if (stream.cursor == stream.fill && Refill(stream) == 0) return;
      if (stream.buffer[stream.cursor] == LineFeed) ++stream.cursor;
      return;
    }
    if (Refill(stream) == 0) return;
  }
}

// Flattened: the scan and the conversion of a common token run inside it; the rare ways
// (a token across refills, the general conversion) stay out of line.
[[gnu::flatten]] Real ReadReal(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return RealZero;
  char room[ValueTokenLimit];
  const Token token = ScanToken(stream, room, ValueTokenLimit);
  if (token.length == 0) return RealZero;
  const RealParse parsed = ParseReal(token.chars, token.length);
  return TookWholeToken(parsed.fault, parsed.left) ? parsed.value : RealZero;
}
