// The data file reader.  Bytes come from the stream's 128-byte buffer, which the stream
// unit refills with one host read whenever it runs dry; tokens are collected into fixed
// buffers on the stack and converted by the two parsers, which never touch the stream.
// A value token of the common form is converted straight from the buffer instead, with
// the bits ParseReal would give it.
#include "reader.h"

#include <algorithm>
#include <limits>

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

// Where a byte is asked for at the end of the file: below every byte.
constexpr int NoByte = -1;

// True for what ends a token: a separator, 1Ah, or the end of the file (NoByte).
constexpr bool EndsToken(int byte) { return byte <= LastSeparator; }
static_assert(EndsToken(NoByte) && EndsToken(EndOfDataMark), "the end of the file and 1Ah end a token too");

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

// The buffer is used up: one refill, unless the operation has met the end of the file
// already.  The next byte, or NoByte at the end of the file.
int PeekAfterRefill(ByteSource& source) {
  if (source.ended || Refill(source.stream) == 0) {
    source.ended = true;
    return NoByte;
  }
  return source.stream.buffer[source.stream.cursor];
}

// The next byte without taking it, or NoByte at the end of the file.  Only a used-up
// buffer costs a call.
inline int PeekByte(ByteSource& source) {
  const TextStream& stream = source.stream;
  if (stream.cursor < stream.fill) [[likely]] return stream.buffer[stream.cursor];
  return PeekAfterRefill(source);
}

// Takes the byte that PeekByte just returned.
inline void TakeByte(ByteSource& source) { ++source.stream.cursor; }

// The place of the first byte in buffer[position..fill) that is no separator, or fill.
// The separators are the bytes that end a token, except 1Ah.
inline std::size_t PastSeparators(const std::uint8_t* buffer, std::size_t position, std::size_t fill) {
  for (; position < fill; ++position) {
    // Token characters first: they end the skip, and most skips are one byte long.
    const std::uint8_t byte = buffer[position];
    if (!EndsToken(byte) || byte == EndOfDataMark) break;
  }
  return position;
}

// Skips separators; returns the byte after them, not taken, or NoByte at the end of the
// file.  Runs through the buffer itself and calls out only to refill it.
int SkipSeparators(ByteSource& source) {
  TextStream& stream = source.stream;
  for (;;) {
    const std::size_t fill = stream.fill;
    const std::size_t position = PastSeparators(stream.buffer, stream.cursor, fill);
    stream.cursor = position;
    if (position < fill) return stream.buffer[position];
    if (PeekAfterRefill(source) == NoByte) return NoByte;
  }
}

// Appends token characters to token[length..limit), from the byte in front; stops at
// the first separator or 1Ah (not taken), at the end of the file, or at the limit (the
// byte after it not even looked at).  Returns the new length.
std::size_t CollectToken(ByteSource& source, char* token, std::size_t length, std::size_t limit) {
  TextStream& stream = source.stream;
  while (length < limit) {
    std::size_t position = stream.cursor;
    const std::size_t end = position + std::min(stream.fill - position, limit - length);
    for (; position < end; ++position) {
      const std::uint8_t byte = stream.buffer[position];
      if (EndsToken(byte)) break;
      token[length++] = static_cast<char>(byte);
    }
    stream.cursor = position;
    if (position < end || length == limit) break;  // the token has ended
    if (PeekAfterRefill(source) == NoByte) break;
  }
  return length;
}

// Skips separators, then collects at most `limit` token characters into `token`;
// returns their number (0: the end of data or of the file came first).  The byte that
// ends the token stays in the stream; after `limit` characters the next byte is not
// even looked at.
std::size_t ScanToken(TextStream& stream, char* token, std::size_t limit) {
  ByteSource source{stream};
  const int first = SkipSeparators(source);
  if (first == NoByte || first == EndOfDataMark) return 0;
  return CollectToken(source, token, 0, limit);
}

// A value token of the common form, an optional sign and then digits with at most one
// "." among them, MaxPlainDigits digits at most, is converted while it is taken: with
// so few digits the whole number they form stays below 2^40, where every step of the
// Real accumulation is exact, so a plain integer holds it.
constexpr int MaxPlainDigits = 12;
static_assert(1'000'000'000'000 <= RealExactWholeLimit, "12 digits form a whole number below 2^40");
// The most characters of that form after the sign: the digits and the ".".
constexpr std::size_t MaxPlainLength = MaxPlainDigits + 1;
// No "." taken: a place no character can have.
constexpr std::size_t NoPoint = std::numeric_limits<std::size_t>::max();

// The digits among `taken` characters of the common form, the "." (if any) at `pointAt`.
constexpr std::size_t PlainDigits(std::size_t taken, std::size_t pointAt) {
  return taken - (pointAt != NoPoint ? 1 : 0);
}

// True when the `taken` characters after the sign, the "." (if any) at `pointAt`, and
// the byte `next` after them make a whole token of the common form: something after the
// sign, not too many digits, and then what ends a token.
constexpr bool IsPlainToken(std::size_t taken, std::size_t pointAt, int next) {
  return taken > 0 && PlainDigits(taken, pointAt) <= MaxPlainDigits && EndsToken(next);
}

// What TakePlainValue found.
struct PlainValue {
  bool plain;           // the token was of the common form and has been taken whole
  char sign;            // '+', '-', or 0 for none
  std::size_t taken;    // characters taken after the sign
  std::size_t pointAt;  // where the "." is among them, or NoPoint
  std::uint64_t whole;  // the digits taken, as one whole number
};

// Goes through from[0..count) while the bytes keep the common form: digits into
// `whole`, the place of the first "." (counted from `base`) into `pointAt`.  Returns
// how many bytes it took.  Unrolled: with a constant count it runs without a bound check.
inline std::size_t ScanPlainBytes(const std::uint8_t* from, std::size_t count, std::size_t base,
                                  std::uint64_t& whole, std::size_t& pointAt) {
  std::size_t i = 0;
#pragma GCC unroll 13  // MaxPlainLength: every step of the longest run
  for (; i < count; ++i) {
    const std::uint8_t byte = from[i];
    // Bytes below "0" wrap around to large values: one comparison tells a digit.
    const auto digit = static_cast<unsigned>(byte) - unsigned{'0'};
    if (digit < DecimalBase) {
      whole = whole * DecimalBase + digit;
    } else if (byte == '.' && pointAt == NoPoint) {
      pointAt = base + i;
    } else {
      break;
    }
  }
  return i;
}

// Takes a value token, whose first character is the next byte, while it keeps the
// common form.  When it does to its end, `plain` says so and the byte that ended it is
// the next in the stream.  Otherwise the stream stands at the first character that left
// the form, and SpellTaken gives the characters taken.  The bytes are not copied: they
// follow from the digits' whole number, its length and the place of the point.
PlainValue TakePlainValue(ByteSource& source) {
  TextStream& stream = source.stream;
  PlainValue value{false, 0, 0, NoPoint, 0};
  const std::uint8_t first = stream.buffer[stream.cursor];
  if (first == '+' || first == '-') {
    value.sign = static_cast<char>(first);
    TakeByte(source);
  }
  std::size_t taken = 0;
  std::size_t pointAt = NoPoint;
  std::uint64_t whole = 0;
  int next = NoByte;
  for (;;) {
    // As much of the token as the buffer holds, up to the longest the form allows.
    const std::uint8_t* from = stream.buffer + stream.cursor;
    const std::size_t available = stream.fill - stream.cursor;
    const std::size_t i = ScanPlainBytes(from, std::min(available, MaxPlainLength - taken), taken, whole, pointAt);
    stream.cursor += i;
    taken += i;
    if (i < available) {
      next = from[i];
      break;
    }
    next = PeekAfterRefill(source);
    if (taken == MaxPlainLength || next == NoByte) break;
  }
  value.taken = taken;
  value.pointAt = pointAt;
  value.whole = whole;
  value.plain = IsPlainToken(taken, pointAt, next);
  return value;
}

// The characters TakePlainValue took, sign included, into `token` (room for
// MaxPlainLength + 1); returns their number.
std::size_t SpellTaken(const PlainValue& value, char* token) {
  std::size_t at = 0;
  if (value.sign != 0) token[at++] = value.sign;
  const std::size_t digits = PlainDigits(value.taken, value.pointAt);
  // The digits, leading zeros included, from the last one back.
  std::uint64_t whole = value.whole;
  char text[MaxPlainLength];
  for (std::size_t i = digits; i-- > 0;) {
    text[i] = static_cast<char>('0' + whole % DecimalBase);
    whole /= DecimalBase;
  }
  for (std::size_t i = 0; i < digits; ++i) {
    if (i == value.pointAt) token[at++] = '.';
    token[at++] = text[i];
  }
  if (digits == value.pointAt) token[at++] = '.';
  return at;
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
    const RealResult plus = times.fault.failed() ? times : AddReals(times.value, RealFromWhole(false, digit));
    if (plus.fault.failed()) return result;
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
      if (!scaled.failed) result.value = Signed(negative, scaled.value);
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
      TakeByte(source);  // the CR, and an LF right after it
      if (PeekByte(source) == LineFeed) TakeByte(source);
      return;
    }
    if (PeekAfterRefill(source) == NoByte) return;
  }
}

namespace {

// ReadReal for a token that left the common form after the characters `taken` gave:
// the rest of it collected, and the whole converted by ParseReal.  Kept out of line, so
// that the common way needs neither its buffer nor its registers.
[[gnu::noinline]] Real ReadOtherValue(ByteSource& source, const PlainValue& taken) {
  char token[ValueTokenLimit];
  static_assert(MaxPlainLength + 1 <= ValueTokenLimit, "the common form fits a value token");
  std::size_t length = SpellTaken(taken, token);
  length = CollectToken(source, token, length, ValueTokenLimit);
  const RealParse parsed = ParseReal(token, length);
  if (parsed.failed || parsed.left != 0) {
    PendingIoError = CodeInvalidNumber;  // as for the count
    return RealZero;
  }
  return parsed.value;
}

// The value of a token of the common form: what ParseReal makes of it, the exact whole
// number scaled down by 10^f (at most 10^12: no pre-scaling, no failure).
static_assert(MaxPlainDigits <= MaxDecimalFractionDigits && MaxDecimalFractionDigits <= -PreScaleThreshold,
              "a common-form token is divided in one step, as ParseReal divides it");
Real PlainReal(bool negative, std::uint64_t whole, std::size_t pointAt, std::size_t taken) {
  const int fractionDigits = pointAt == NoPoint ? 0 : static_cast<int>(taken - pointAt - 1);
  return RealFromDecimal(negative, whole, fractionDigits);
}

// ReadReal the general way, for every token: across refills, and for any form.
[[gnu::noinline]] Real ReadValueToken(TextStream& stream) {
  ByteSource source{stream};
  const int first = SkipSeparators(source);
  if (first == NoByte || first == EndOfDataMark) return RealZero;
  const PlainValue plain = TakePlainValue(source);
  if (!plain.plain) return ReadOtherValue(source, plain);
  return PlainReal(plain.sign == '-', plain.whole, plain.pointAt, plain.taken);
}

}  // namespace

// The common case first, in registers: the separators and a token of the common form
// with the byte after it, all in the buffer as it is.  Anything else goes the general
// way, from the first byte the common case did not take.  Flattened, so that the
// conversion of a common token is inlined as well.
[[gnu::flatten]] Real ReadReal(TextStream& stream) {
  if (!MayStart(stream, StreamMode::Reading)) return RealZero;
  const std::size_t fill = stream.fill;
  const std::size_t position = PastSeparators(stream.buffer, stream.cursor, fill);
  const std::size_t room = fill - position;  // bytes in the buffer from the token on
  if (room > 1) [[likely]] {
    const std::uint8_t* from = stream.buffer + position;
    const std::size_t sign = from[0] == '+' || from[0] == '-' ? 1 : 0;
    // The byte after the token must be in the buffer as well.
    const std::size_t most = room - sign - 1;
    std::uint64_t whole = 0;
    std::size_t pointAt = NoPoint;
    // Most tokens lie well inside the buffer: then the scan needs no bound of its own.
    const std::size_t taken = most >= MaxPlainLength ? ScanPlainBytes(from + sign, MaxPlainLength, 0, whole, pointAt)
                                                     : ScanPlainBytes(from + sign, most, 0, whole, pointAt);
    // A token that runs to the buffer's end may go on in the next fill.
    const bool ended = taken < most || taken == MaxPlainLength;
    const std::size_t digits = PlainDigits(taken, pointAt);
    // IsPlainToken, written out: as a call here GCC 12 makes slower code of it, some
    // 15 instructions more a value.
    if (taken > 0 && ended && digits <= MaxPlainDigits && EndsToken(from[sign + taken])) {
      stream.cursor = position + sign + taken;
      return PlainReal(from[0] == '-', whole, pointAt, taken);
    }
  }
  stream.cursor = position;
  return ReadValueToken(stream);
}
