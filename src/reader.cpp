// The data file reader.  Bytes come from the stream's 128-byte buffer, which the stream
// unit refills with one host read whenever it runs dry; tokens are collected into fixed
// buffers on the stack and converted by the two parsers, which never touch the stream.
#include "reader.h"

#include "text.h"

namespace {

constexpr std::uint8_t LastSeparator = 0x20;  // 00h..20h, except the end-of-data mark

constexpr int DecimalBase = 10;
// A hexadecimal digit may still be shifted in while these top bits are clear.
constexpr std::uint32_t HexShiftOutMask = 0xF0000000u;
constexpr std::uint64_t LargestPositiveMagnitude = 2147483647u;   // 2^31 - 1
constexpr std::uint64_t LargestNegativeMagnitude = 2147483648u;   // 2^31
// The exponent written after "E" must lie in -63..63.
constexpr std::int32_t LargestWrittenExponent = 63;
// A scale below -36 is first divided down by 10^36, which cannot fail.
constexpr int PreScaleThreshold = -36;

// True for the bytes that end a token and are skipped in front of one.
constexpr bool IsSeparator(std::uint8_t byte) { return byte <= LastSeparator && byte != EndOfDataMark; }

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + DecimalBase;
  if (c >= 'a' && c <= 'f') return c - 'a' + DecimalBase;
  return -1;
}

// The byte source of one read operation.  The end of the file (or a failed read, which
// counts as the end for the rest of the operation) is remembered, so an operation asks
// the host at most once after the last byte.
struct ByteSource {
  TextStream& stream;
  bool ended = false;
};

constexpr int NoByte = -1;

// The next byte without taking it, or NoByte at the end of the file.
int PeekByte(ByteSource& source) {
  if (source.ended) return NoByte;
  TextStream& stream = source.stream;
  if (stream.position == stream.fill && Refill(stream) == 0) {
    source.ended = true;
    return NoByte;
  }
  return stream.buffer[stream.position];
}

// Takes the byte that PeekByte just returned.
void TakeByte(ByteSource& source) { ++source.stream.position; }

// Skips separators, then collects at most `limit` token characters into `token`;
// returns their number (0: the end of data or of the file came first).  The byte that
// ends the token stays in the stream; after `limit` characters the next byte is not
// even looked at.
std::size_t ScanToken(TextStream& stream, char* token, std::size_t limit) {
  ByteSource source{stream};
  int next = PeekByte(source);
  while (next != NoByte && IsSeparator(static_cast<std::uint8_t>(next))) {
    TakeByte(source);
    next = PeekByte(source);
  }
  std::size_t length = 0;
  while (next != NoByte && next != EndOfDataMark && !IsSeparator(static_cast<std::uint8_t>(next))) {
    TakeByte(source);
    token[length++] = static_cast<char>(next);
    if (length == limit) break;
    next = PeekByte(source);
  }
  return length;
}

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

// An integer token at the cursor: sign, digits, range.
IntegerParse TakeInteger(Cursor& cursor) {
  const bool negative = TakeSign(cursor);
  const IntegerDigits digits = TakeIntegerDigits(cursor);
  IntegerParse result{0, 0, digits.failed};
  if (digits.failed) return result;
  if (digits.hex) {
    // Two's complement in 32 bits, negated in 32 bits for a "-".
    const auto bits = static_cast<std::uint32_t>(digits.value);
    result.value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return result;
  }
  if (digits.value > (negative ? LargestNegativeMagnitude : LargestPositiveMagnitude)) {
    result.failed = true;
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
  // While the whole number stays below 2^40 every step is exact in Real arithmetic, so
  // it is kept as a plain integer until then: the same bits, faster.
  std::uint64_t whole = 0;
  bool wholeIsExact = true;
  bool seenPoint = false;
  for (; !cursor.atEnd(); ++cursor.at) {
    const char c = cursor.peek();
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!IsDecimalDigit(c)) break;
    if (seenPoint) ++result.fractionDigits;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (wholeIsExact) {
      if (whole * DecimalBase + digit < RealExactWholeLimit) {
        whole = whole * DecimalBase + digit;
        continue;
      }
      result.value = RealFromWhole(false, whole);
      wholeIsExact = false;
    }
    const RealResult times = MultiplyReals(result.value, RealTen);
    const RealResult plus = times.fault == RealFault::None ? AddReals(times.value, RealFromWhole(false, digit)) : times;
    if (plus.fault != RealFault::None) return result;
    result.value = plus.value;
  }
  if (wholeIsExact) result.value = RealFromWhole(false, whole);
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
  return {written.value, written.failed || !inRange};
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

RealParse ParseReal(const char* chars, std::size_t length) {
  Cursor cursor{chars, length, 0};
  RealParse result{RealZero, 0, true};
  const bool negative = TakeSign(cursor);
  const Mantissa mantissa = TakeMantissa(cursor);
  if (!mantissa.failed) {
    const Exponent exponent = TakeExponent(cursor);
    if (!exponent.failed) {
      // The token is at most 64 characters, so k stays far inside int.
      const ScaleResult scaled = ScaleMantissa(mantissa.value, exponent.value - mantissa.fractionDigits);
      result.failed = scaled.failed;
      // A zero is always the all-zero pattern, whatever the sign.
      if (!scaled.failed && !IsZero(scaled.value)) {
        result.value = negative ? WithSignFlipped(scaled.value) : scaled.value;
      }
    }
  }
  result.left = cursor.left();
  return result;
}

std::int32_t ReadInteger(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return 0;
  char token[CountTokenLimit];
  const std::size_t length = ScanToken(stream, token, CountTokenLimit);
  if (length == 0) return 0;
  const IntegerParse parsed = ParseInteger(token, length);
  if (parsed.failed || parsed.left != 0) {
    // Overrides a read error met after some characters: they are judged as a token.
    PendingIoError = CodeInvalidNumber;
    return 0;
  }
  return parsed.value;
}

void SkipToNextLine(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return;
  ByteSource source{stream};
  for (int next = PeekByte(source); next != NoByte && next != EndOfDataMark; next = PeekByte(source)) {
    TakeByte(source);
    if (next == CarriageReturn) {
      if (PeekByte(source) == LineFeed) TakeByte(source);
      return;
    }
  }
}

Real ReadReal(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return RealZero;
  char token[ValueTokenLimit];
  const std::size_t length = ScanToken(stream, token, ValueTokenLimit);
  if (length == 0) return RealZero;
  const RealParse parsed = ParseReal(token, length);
  if (parsed.failed || parsed.left != 0) {
    PendingIoError = CodeInvalidNumber;  // as for the count
    return RealZero;
  }
  return parsed.value;
}
