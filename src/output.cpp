// Text output: storing characters in a stream's buffer and handing it to the host, and
// the conversion of a Real into its decimal digits and its fixed-point text.
#include "output.h"

#include "platform.h"
#include "stop.h"

TextStream Input{};
TextStream Output{};

namespace {

constexpr std::uint8_t Space = 0x20;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;

// Records `code` unless a failure is already pending: the first one is the one reported.
void RecordFailure(std::uint16_t code) {
  if (code != 0 && PendingIoError == 0) PendingIoError = code;
}

// Passes the buffered bytes to the host and empties the buffer, whatever the outcome.
// Returns 0, the host's code, or 101 for a file that stored fewer bytes than given (a
// character device may take fewer).
std::uint16_t HandOver(TextStream& stream) {
  const std::size_t count = stream.fill;
  stream.fill = 0;
  if (count == 0) return 0;
  std::size_t stored = 0;
  const std::uint16_t code = PlatformWrite(stream.handle, stream.buffer, count, stored);
  if (code != 0) return code;
  if (stored < count && !stream.isDevice) return CodeDiskWriteError;
  return 0;
}

// Stores one byte; a full buffer is handed over at once.  A failed hand-over is recorded
// and the caller goes on storing into the emptied buffer.
void Store(TextStream& stream, std::uint8_t byte) {
  stream.buffer[stream.fill] = byte;
  ++stream.fill;
  if (stream.fill == StreamBufferSize) RecordFailure(HandOver(stream));
}

// Whether a writing operation may start: nothing is pending and the stream is open for
// writing (otherwise 105 is recorded).
bool MayWrite(const TextStream& stream) {
  if (PendingIoError != 0) return false;
  if (stream.mode != StreamMode::Writing) {
    PendingIoError = CodeFileNotOpenForOutput;
    return false;
  }
  return true;
}

// Stores the spaces that right-align `length` characters in `width`; none when the
// width is not greater than the length.
void StoreLeadingSpaces(TextStream& stream, std::size_t length, std::int16_t width) {
  if (width <= 0 || length >= static_cast<std::size_t>(width)) return;
  for (std::size_t pad = static_cast<std::size_t>(width) - length; pad > 0; --pad) Store(stream, Space);
}

// Stores the characters of `text` in order.
void StoreChars(TextStream& stream, std::string_view text) {
  for (const char c : text) Store(stream, static_cast<std::uint8_t>(c));
}

// Makes a stream open for writing on `handle`, its kind asked of the host.
void StartWriting(TextStream& stream, Handle handle) {
  stream.mode = StreamMode::Writing;
  stream.handle = handle;
  stream.isDevice = PlatformIsCharacterDevice(handle);
  stream.fill = 0;
  stream.position = 0;
}

}  // namespace

void BindStandardStreams() {
  Input = TextStream{};
  Input.mode = StreamMode::Reading;
  Input.handle = StandardInputHandle;
  Output = TextStream{};
  StartWriting(Output, StandardOutputHandle);
}

void CloseStandardStreams() {
  Input.mode = StreamMode::Closed;
  Input.fill = 0;
  Input.position = 0;
  // The end sequence must write out the report even after a failure, and a failure
  // here changes nothing: the hand-over's result is dropped.
  if (Output.mode == StreamMode::Writing) static_cast<void>(HandOver(Output));
  Output.mode = StreamMode::Closed;
}

// A stream that is still open is closed first, so that no handle is lost.
void OpenForWriting(TextStream& stream) {
  if (stream.mode != StreamMode::Closed) CloseFile(stream);
  Handle handle = 0;
  const std::uint16_t code = PlatformCreate(stream.name, handle);
  if (code != 0) {
    RecordFailure(code);
    return;
  }
  StartWriting(stream, handle);
}

void CloseFile(TextStream& stream) {
  if (stream.mode == StreamMode::Closed) return;
  if (stream.mode == StreamMode::Writing) RecordFailure(HandOver(stream));
  if (stream.handle > LastStandardHandle) RecordFailure(PlatformClose(stream.handle));
  stream.mode = StreamMode::Closed;
  stream.fill = 0;
  stream.position = 0;
}

void WriteText(TextStream& stream, std::string_view text, std::int16_t width) {
  if (!MayWrite(stream)) return;
  StoreLeadingSpaces(stream, text.size(), width);
  StoreChars(stream, text);
}

void WriteChar(TextStream& stream, char c, std::int16_t width) {
  if (!MayWrite(stream)) return;
  StoreLeadingSpaces(stream, 1, width);
  Store(stream, static_cast<std::uint8_t>(c));
}

void WriteReal(TextStream& stream, Real value, std::int16_t width, std::int16_t decimals) {
  if (!MayWrite(stream)) return;
  const FixedText text = RealToFixedText(value, decimals);
  StoreLeadingSpaces(stream, text.length, width);
  StoreChars(stream, text.view());
}

void EndLine(TextStream& stream) {
  if (!MayWrite(stream)) return;
  Store(stream, CarriageReturn);
  Store(stream, LineFeed);
  if (stream.isDevice) RecordFailure(HandOver(stream));
}

namespace {

// log10(2) as 77/256, with an offset of 5/256, for the decimal exponent estimate.
constexpr int Log2Numerator = 77;
constexpr int Log2Denominator = 256;
constexpr int EstimateOffset = 5;
// The one estimate below the scaling's range (exponent byte 1) is moved into it.
constexpr int LowestEstimate = -MaxDecimalScale;
// The exponent byte of a Real in [1, 2) is 129; E counts from one below that.
constexpr int ExponentOrigin = 128;
constexpr std::uint8_t ExponentOfOne = 129;
// s in [1, 10) as a fixed-point integer: 4 integer bits and 44 fraction bits.
constexpr int DigitFractionBits = 44;
constexpr std::uint64_t DigitFractionMask = (std::uint64_t{1} << DigitFractionBits) - 1;
constexpr Real Ten = PackReal(false, 0x84, 0xA000000000);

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
    s = MultiplyReals(s, Ten).value;
    --k;
  }

  // s = significand * 2^(exponent - 129 - 39); the shift 5..8 keeps every bit of it.
  const int shift = DigitFractionBits - RealFractionBits - (ExponentOfOne - ExponentByte(s));
  std::uint64_t f = Significand(s) << shift;
  for (char& digit : result.digits) {
    digit = static_cast<char>('0' + (f >> DigitFractionBits));
    f = (f & DigitFractionMask) * 10;
  }
  result.k = static_cast<std::int16_t>(k);
  return result;
}

FixedText RealToFixedText(Real value, std::int16_t decimals) {
  const int d = decimals < 0 ? 0 : (decimals > MaxDecimals ? MaxDecimals : decimals);
  DigitString digits = RealToDigits(value);
  int k = digits.k;
  // The digit string is digits.digits[0 .. length-1]; positions past it read '0'.
  int length = 0;
  const int n = d + k + 1;
  if (n >= 0) {
    // At most 11 significant digits are written; the twelfth only rounds.
    const int kept = n > SignificantDigits - 1 ? SignificantDigits - 1 : n;
    length = kept;
    if (digits.digits[kept] >= '5') {
      int position = kept - 1;
      while (position >= 0 && digits.digits[position] == '9') {
        length = position;  // the digit that would pass 9 is dropped
        --position;
      }
      if (position >= 0) {
        ++digits.digits[position];
      } else {
        digits.digits[0] = '1';
        length = 1;
        ++k;
      }
    }
  }
  const auto digitAt = [&](int position) { return position < length ? digits.digits[position] : '0'; };

  FixedText text{};
  int out = 0;
  const auto put = [&](char c) { text.chars[out++] = c; };
  if (SignBit(value)) put('-');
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
