// The data file reader.  Bytes come from the stream's 128-byte buffer, refilled by one
// platform read whenever it runs dry; tokens are collected into fixed buffers on the
// stack and converted by the two parsers, which never touch the stream.
#include "reader.h"

#include "stop.h"

namespace {

constexpr std::uint8_t LastSeparator = 0x20;  // 00h..20h, except the end-of-data mark
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;

constexpr int DecimalBase = 10;
constexpr int HexDigitBits = 4;
// A hexadecimal digit may still be shifted in while these top bits are clear.
constexpr std::uint32_t HexShiftOutMask = 0xF0000000u;
constexpr std::uint64_t LargestPositiveMagnitude = 2147483647u;
constexpr std::uint64_t LargestNegativeMagnitude = 2147483648u;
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

// The byte source of one read operation.  End of file (or a failed read, which counts as
// the end for the rest of the operation) is remembered, so an operation asks the
// platform at most once after the last byte.
struct ByteSource {
  TextStream& stream;
  bool ended = false;
};

constexpr int NoByte = -1;

// The next byte without taking it, or NoByte at the end of the file.  When the buffer is
// used up, refills it with one platform read of up to 128 bytes; a failed read records
// its code and leaves the buffer empty.
int PeekByte(ByteSource& source) {
  if (source.ended) return NoByte;
  TextStream& stream = source.stream;
  if (stream.position == stream.fill) {
    std::size_t delivered = 0;
    const std::uint16_t code = PlatformRead(stream.handle, stream.buffer, StreamBufferSize, delivered);
    stream.position = 0;
    if (code != 0) {
      PendingIoError = code;
      stream.fill = 0;
      source.ended = true;
      return NoByte;
    }
    // The platform never delivers more than asked; the bound keeps the buffer safe anyway.
    stream.fill = static_cast<std::uint16_t>(delivered < StreamBufferSize ? delivered : StreamBufferSize);
    if (stream.fill == 0) {
      source.ended = true;
      return NoByte;
    }
  }
  return stream.buffer[stream.position];
}

// Takes the byte that PeekByte just returned.
void TakeByte(ByteSource& source) { ++source.stream.position; }

// Whether a read operation may go on: records 104 on a stream not open for reading;
// false also while an error is pending.
bool ReadyToRead(const TextStream& stream) {
  if (PendingIoError != 0) return false;
  if (stream.mode != StreamMode::Reading) {
    PendingIoError = CodeFileNotOpenForInput;
    return false;
  }
  return true;
}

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

// The part of an integer token after its optional sign: decimal digits, or "$" and
// hexadecimal digits.  `value` is the magnitude for decimal digits (clamped just above
// the negative limit once out of range) and the 32 bits for hexadecimal ones.
struct DigitsParse {
  std::uint64_t value;
  std::size_t used;
  bool hex;
  bool failed;
};

// Converts the digits of an integer token starting at chars[0]; see DigitsParse.
DigitsParse ParseIntegerDigits(const char* chars, std::size_t length) {
  DigitsParse result{0, 0, false, false};
  if (length > 0 && chars[0] == '$') {
    result.hex = true;
    result.used = 1;
    std::uint32_t bits = 0;
    int digit = 0;
    while (result.used < length && (digit = HexDigitValue(chars[result.used])) >= 0) {
      if ((bits & HexShiftOutMask) != 0) result.failed = true;
      bits = static_cast<std::uint32_t>(bits << HexDigitBits) | static_cast<std::uint32_t>(digit);
      ++result.used;
    }
    if (result.used == 1) result.failed = true;  // "$" with no digit after it
    result.value = bits;
    return result;
  }
  while (result.used < length && IsDecimalDigit(chars[result.used])) {
    result.value = result.value * DecimalBase + static_cast<std::uint64_t>(chars[result.used] - '0');
    // Past the widest magnitude the value no longer matters; clamping keeps it bounded.
    if (result.value > LargestNegativeMagnitude) result.value = LargestNegativeMagnitude + 1;
    ++result.used;
  }
  if (result.used == 0) result.failed = true;
  return result;
}

}  // namespace

void OpenForReading(TextStream& stream) {
  Handle handle = 0;
  const std::uint16_t code = PlatformOpenExisting(stream.name, handle);
  if (code != 0) {
    PendingIoError = code;
    stream.mode = StreamMode::Closed;
    return;
  }
  stream.handle = handle;
  stream.fill = 0;
  stream.position = 0;
  stream.mode = StreamMode::Reading;
}

IntegerParse ParseInteger(const char* chars, std::size_t length) {
  std::size_t index = 0;
  bool negative = false;
  if (length > 0 && (chars[0] == '+' || chars[0] == '-')) {
    negative = chars[0] == '-';
    index = 1;
  }
  const DigitsParse digits = ParseIntegerDigits(chars + index, length - index);
  index += digits.used;
  IntegerParse result{0, length - index, digits.failed};
  if (result.failed) return result;
  if (digits.hex) {
    // Two's complement in 32 bits, negated in 32 bits for a "-".
    const std::uint32_t bits = static_cast<std::uint32_t>(digits.value);
    result.value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return result;
  }
  const std::uint64_t limit = negative ? LargestNegativeMagnitude : LargestPositiveMagnitude;
  if (digits.value > limit) {
    result.failed = true;
    return result;
  }
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.value);
  result.value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return result;
}

RealParse ParseReal(const char* chars, std::size_t length) {
  RealParse result{RealZero, 0, true};
  std::size_t index = 0;
  bool negative = false;
  if (length > 0 && (chars[0] == '+' || chars[0] == '-')) {
    negative = chars[0] == '-';
    index = 1;
  }
  // The mantissa needs a digit or "." right here.
  if (index == length || (!IsDecimalDigit(chars[index]) && chars[index] != '.')) {
    result.left = length - index;
    return result;
  }

  // Every digit, before and after the ".", goes into one whole number by v := v * 10,
  // v := v + digit in Real arithmetic.  While that number stays below 2^40 every such
  // step is exact, so it is kept as a plain integer until then: the same bits, faster.
  const Real ten = RealFromInteger(DecimalBase);
  std::uint64_t whole = 0;
  bool wholeIsExact = true;
  Real value = RealZero;
  int fractionDigits = 0;
  bool seenPoint = false;
  for (; index < length; ++index) {
    const char c = chars[index];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!IsDecimalDigit(c)) break;
    if (seenPoint) ++fractionDigits;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (wholeIsExact) {
      if (whole * DecimalBase + digit < RealExactWholeLimit) {
        whole = whole * DecimalBase + digit;
        continue;
      }
      value = RealFromWhole(false, whole);
      wholeIsExact = false;
    }
    const RealResult times = MultiplyReals(value, ten);
    if (times.fault != RealFault::None) {
      result.left = length - index;
      return result;
    }
    const RealResult plus = AddReals(times.value, RealFromInteger(static_cast<std::int32_t>(digit)));
    if (plus.fault != RealFault::None) {
      result.left = length - index;
      return result;
    }
    value = plus.value;
  }
  if (wholeIsExact) value = RealFromWhole(false, whole);

  std::int32_t exponent = 0;
  if (index < length && (chars[index] == 'E' || chars[index] == 'e')) {
    ++index;
    const IntegerParse written = ParseInteger(chars + index, length - index);
    index = length - written.left;
    if (written.failed || written.value < -LargestWrittenExponent || written.value > LargestWrittenExponent) {
      result.left = length - index;
      return result;
    }
    exponent = written.value;
  }
  result.left = length - index;

  // The token is at most 64 characters, so k stays far inside int.
  int k = static_cast<int>(exponent) - fractionDigits;
  if (k < PreScaleThreshold) {
    value = ScaleByPowerOfTen(value, PreScaleThreshold).value;  // a division: cannot fail
    k -= PreScaleThreshold;
  }
  const ScaleResult scaled = ScaleByPowerOfTen(value, k);
  if (scaled.failed) return result;

  result.failed = false;
  // A zero is always the all-zero pattern, whatever the sign.
  result.value = IsZero(scaled.value) ? RealZero : (negative ? WithSignFlipped(scaled.value) : scaled.value);
  return result;
}

std::int32_t ReadInteger(TextStream& stream) {
  if (!ReadyToRead(stream)) return 0;
  char token[CountTokenLimit];
  const std::size_t length = ScanToken(stream, token, CountTokenLimit);
  if (length == 0) return 0;
  const IntegerParse parsed = ParseInteger(token, length);
  // Also overrides a read error met after some characters: they are judged as a token.
  if (parsed.failed || parsed.left != 0) {
    PendingIoError = CodeInvalidNumber;
    return 0;
  }
  return parsed.value;
}

void SkipToNextLine(TextStream& stream) {
  if (!ReadyToRead(stream)) return;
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
  if (!ReadyToRead(stream)) return RealZero;
  char token[ValueTokenLimit];
  const std::size_t length = ScanToken(stream, token, ValueTokenLimit);
  if (length == 0) return RealZero;
  const RealParse parsed = ParseReal(token, length);
  if (parsed.failed || parsed.left != 0) {
    PendingIoError = CodeInvalidNumber;
    return RealZero;
  }
  return parsed.value;
}
