// The fuzz target's checks of the data file reader.  Each input becomes the data file
// (served from memory); the checks read it as the program's reading statements do (count, line skip, N values of Y, N
// of X), checks what the reader promises, reads it once more behind a run of leading
// separators (which must change nothing, wherever the 128-byte blocks now fall), walks
// it token by token as a checker of data files would, and then checks invariants of the
// number type on the values read and runs the fit on them in process, through its pure
// core, so that the fit's branches guide the fuzzing too.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "fit.h"
#include "checks.h"
#include "platform.h"
#include "platform_memory.h"
#include "reader.h"
#include "real.h"
#include "stream.h"

namespace {

// Leading separators put in front of the second reading: up to this many.
constexpr std::size_t MaxPadding = 2 * StreamBufferSize + 3;
constexpr std::size_t MaxInput = 1 << 16;

// The data file as the memory host serves it: the input behind `padding` separators.
std::uint8_t fileBytes[MaxPadding + MaxInput];
std::size_t fileSize;

void SetDataFile(const std::uint8_t* data, std::size_t size, std::size_t padding) {
  static const std::uint8_t separators[] = {' ', '\t', '\r', '\n', '\0', 0x1F};
  for (std::size_t i = 0; i < padding; ++i) fileBytes[i] = separators[i % sizeof separators];
  if (size > 0) std::memcpy(fileBytes + padding, data, size);
  fileSize = padding + size;
}

// Runs `check` on the memory host, with "data.txt" the file SetDataFile made.
void OnDataFile(void (*check)()) { static_cast<void>(MemoryRun(MemoryInput{fileBytes, fileSize}, check)); }

constexpr char DataFileName[] = "data.txt";

bool IsAllZero(Real x) { return SameBits(x, RealZero); }

bool SameLocation(CodeLocation left, CodeLocation right) {
  return left.segment == right.segment && left.offset == right.offset;
}

// What one reading of the file gave.
struct Reading {
  std::int32_t count;
  std::int16_t n;
  bool rejected;  // a count above the capacity
  int valuesRead;
  Real y[MaxPoints + 1], x[MaxPoints + 1];
  std::uint16_t code;
};

// The stream's buffer bookkeeping stays consistent after every operation.
void CheckStream(const TextStream& stream) {
  FUZZ_CHECK(stream.mode == StreamMode::Reading);
  FUZZ_CHECK(stream.fill <= StreamBufferSize);
  FUZZ_CHECK(stream.cursor <= stream.fill);
}

// A regular file never fails a read, so the only code a reading can leave is 106.
void CheckCode(std::uint16_t code) { FUZZ_CHECK(code == 0 || code == CodeInvalidNumber); }

// The tokens the reading statements meet, found straight from the file's bytes by the
// input format's rules: separators 00h..20h except 1Ah, which ends all reading; a token
// ends at a separator or 1Ah, or after `limit` characters.
class TokenModel {
 public:
  TokenModel(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next token, empty when the end of data or of the file comes first.
  std::string_view Next(std::size_t limit) {
    while (at_ < size_ && data_[at_] != EndOfDataMark && data_[at_] <= ' ') ++at_;
    const std::size_t start = at_;
    while (at_ < size_ && at_ - start < limit && data_[at_] > ' ') ++at_;
    return {reinterpret_cast<const char*>(data_ + start), at_ - start};
  }

  // The file offset of a token Next gave (of the 1Ah or the end for an empty one).
  std::uint64_t StartOf(std::string_view token) const {
    return static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(token.data()) - data_);
  }

  // Past the next CR and one LF right after it; stops in front of 1Ah.
  void SkipLine() {
    while (at_ < size_ && data_[at_] != EndOfDataMark) {
      if (data_[at_++] == '\r') {
        if (at_ < size_ && data_[at_] == '\n') ++at_;
        return;
      }
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A value read is what the token's conversion gives: zero for no token, zero with 106
// for an invalid one; and that conversion gives, on a common token, what the general
// way gives.
void CheckValue(Real value, std::uint16_t code, std::string_view token) {
  if (token.empty()) {
    FUZZ_CHECK(IsAllZero(value) && code == 0);
    return;
  }
  const RealParse parsed = ParseReal(token.data(), token.size());
  const bool valid = !parsed.fault.failed() && parsed.left == 0;
  if (valid) {
    FUZZ_CHECK(SameBits(value, parsed.value) && code == 0);
  } else {
    FUZZ_CHECK(IsAllZero(value) && code == CodeInvalidNumber);
  }
  // The direct conversion of a common token gives what the general way gives: the same
  // token with "e0" behind it, which changes no value, takes the general way.  A token
  // that holds an "E" already is left out (a second exponent is invalid).
  if (token.find_first_of("Ee") != std::string_view::npos) return;
  char general[ValueTokenLimit + 2];
  std::memcpy(general, token.data(), token.size());
  std::memcpy(general + token.size(), "e0", 2);
  const RealParse other = ParseReal(general, token.size() + 2);
  FUZZ_CHECK(valid == (!other.fault.failed() && other.left == 0));
  if (valid) FUZZ_CHECK(SameBits(parsed.value, other.value));
}

// Reads the data file as the program's statements do, stopping at the first failure;
// with `model`, checks every value against the conversion of its token.
void ReadDataFile(Reading& reading, TokenModel* model = nullptr) {
  reading = Reading{};
  PendingIoError = 0;
  TextStream stream{};
  BindFile(stream, DataFileName);
  OpenForReading(stream);
  FUZZ_CHECK(PendingIoError == 0);
  CheckStream(stream);

  reading.count = ReadInteger(stream);
  if (model != nullptr) {
    // A valid or invalid count, or none: its start is where the model finds it.
    FUZZ_CHECK(stream.tokenStart == model->StartOf(model->Next(CountTokenLimit)));
    model->SkipLine();
  }
  SkipToNextLine(stream);
  CheckStream(stream);
  reading.code = PendingIoError;
  CheckCode(reading.code);
  if (reading.code != 0) FUZZ_CHECK(reading.count == 0);
  reading.n = static_cast<std::int16_t>(static_cast<std::uint16_t>(reading.count));
  reading.rejected = reading.n > MaxPoints;

  if (reading.code == 0 && !reading.rejected) {
    for (Real* values : {reading.y, reading.x}) {
      for (int i = 1; i <= reading.n && reading.code == 0; ++i) {
        values[i] = ReadReal(stream);
        ++reading.valuesRead;
        CheckStream(stream);
        reading.code = PendingIoError;
        CheckCode(reading.code);
        if (model != nullptr) {
          const std::string_view token = model->Next(ValueTokenLimit);
          CheckValue(values[i], reading.code, token);
          FUZZ_CHECK(stream.tokenStart == model->StartOf(token));
        }
        // A zero, read or failed, is always the all-zero pattern.
        if (IsZero(values[i])) FUZZ_CHECK(IsAllZero(values[i]));
      }
    }
  }
  FUZZ_CHECK(PlatformClose(stream.handle) == 0);
  PendingIoError = 0;
}

// Walks the data file, `data` behind `padding` separators, token by token as a checker
// of data files would, up to the first empty token: each has the model's text and
// start, wherever the blocks fall.
void WalkTokens(const std::uint8_t* data, std::size_t size, std::size_t padding) {
  TokenModel model(data, size);
  PendingIoError = 0;
  TextStream stream{};
  BindFile(stream, DataFileName);
  OpenForReading(stream);
  FUZZ_CHECK(PendingIoError == 0);
  for (;;) {
    char room[ValueTokenLimit];
    const Token token = ScanToken(stream, room, ValueTokenLimit);
    CheckStream(stream);
    const std::string_view want = model.Next(ValueTokenLimit);
    FUZZ_CHECK(std::string_view(token.chars, token.length) == want);
    FUZZ_CHECK(token.start == padding + model.StartOf(want) && stream.tokenStart == token.start);
    if (token.length == 0) break;
  }
  FUZZ_CHECK(PendingIoError == 0);
  FUZZ_CHECK(PlatformClose(stream.handle) == 0);
}

bool SameReading(const Reading& first, const Reading& second) {
  if (first.count != second.count || first.code != second.code || first.valuesRead != second.valuesRead) {
    return false;
  }
  for (int i = 1; i <= MaxPoints; ++i) {
    if (!SameBits(first.y[i], second.y[i]) || !SameBits(first.x[i], second.x[i])) return false;
  }
  return true;
}

// Faults of addition and multiplication are overflows only; a zero result is all zero
// for operands that are (as the reader's values are).
void CheckResult(const RealResult& result) {
  FUZZ_CHECK(!result.fault.failed() || result.fault.code == CodeOverflow);
  FUZZ_CHECK(!IsPresent(result.fault.at));
  if (!result.fault.failed() && IsZero(result.value)) FUZZ_CHECK(IsAllZero(result.value));
}

bool SameResult(const RealResult& first, const RealResult& second) {
  if (first.fault.code != second.fault.code) return false;
  return first.fault.failed() || SameBits(first.value, second.value);
}

// Invariants of the operations on one pair of values.
void CheckPair(Real left, Real right) {
  const Real one = RealFromInteger(1);
  const RealResult sum = AddReals(left, right);
  const RealResult product = MultiplyReals(left, right);
  CheckResult(sum);
  CheckResult(product);
  FUZZ_CHECK(SameResult(sum, AddReals(right, left)));
  FUZZ_CHECK(SameResult(product, MultiplyReals(right, left)));

  const RealResult same = MultiplyReals(left, one);
  FUZZ_CHECK(!same.fault.failed() && SameBits(same.value, left));
  const RealResult none = SubtractReals(left, left);
  FUZZ_CHECK(!none.fault.failed() && IsAllZero(none.value));

  const RealResult quotient = DivideReals(left, right);
  if (IsZero(right)) {
    FUZZ_CHECK(quotient.fault.code == CodeDivisionByZero);
  } else {
    CheckResult(quotient);
    if (!quotient.fault.failed() && !IsZero(left)) {
      FUZZ_CHECK(SignBit(quotient.value) == (SignBit(left) != SignBit(right)) || IsZero(quotient.value));
    }
  }
}

// Where no data can make the fit overflow: the determinant's difference of two
// non-negative terms, and the determinant formed again for Sa2 and Sb2 by the
// operations that already succeeded for Det.
bool NeverOverflowsAt(CodeLocation at) {
  for (const CodeLocation never : {At::DetDifference, At::Sa2DetSquare, At::Sa2DetProduct, At::Sa2DetDifference,
                                   At::Sb2DetSquare, At::Sb2DetProduct, At::Sb2DetDifference}) {
    if (SameLocation(at, never)) return true;
  }
  return false;
}

// The first fault of a stage is no fault, or 200 or 205 at one of the fit's own
// locations, from SumXAdd to Sb2Quotient: a division by zero only at `divisionByZeroAt`
// (the stage's one divisor that can be zero), an overflow only where one can happen.
void CheckFault(const Fault& fault, CodeLocation divisionByZeroAt) {
  if (!fault.failed()) {
    FUZZ_CHECK(!IsPresent(fault.at));
    return;
  }
  FUZZ_CHECK(fault.at.segment == At::SumXAdd.segment && fault.at.offset >= At::SumXAdd.offset &&
             fault.at.offset <= At::Sb2Quotient.offset);
  if (fault.code == CodeDivisionByZero) {
    FUZZ_CHECK(SameLocation(fault.at, divisionByZeroAt));
  } else {
    FUZZ_CHECK(fault.code == CodeOverflow);
    FUZZ_CHECK(!NeverOverflowsAt(fault.at));
  }
}

// The fit itself on the values read, as the program runs it: the coefficients, then,
// if they did not fault, the variances.
void RunFit(const Reading& reading) {
  for (int i = 1; i <= reading.n; ++i) CheckPair(reading.x[i], reading.y[i]);
  // a = NumA / Det is the first division: Det is zero for fewer than two points.
  const CoefficientsResult first = ComputeCoefficients(reading.n, reading.x, reading.y);
  CheckFault(first.fault, At::AQuotient);
  if (reading.n < 2) FUZZ_CHECK(first.fault.failed());
  if (first.fault.failed()) return;
  FUZZ_CHECK(!IsZero(first.values.Det));

  // Every divisor of the variances but N - 2 is Det: two points always stop them, by an
  // overflow of a residual or at So2.
  const VariancesResult second = ComputeVariances(reading.n, reading.x, reading.y, first.values);
  CheckFault(second.fault, At::So2Quotient);
  if (reading.n == 2) FUZZ_CHECK(second.fault.failed() && second.fault.at.offset <= At::So2Quotient.offset);
}

// The arguments of the reading checks, which the memory host calls as plain functions.
Reading* readingNow;
TokenModel* modelNow;
const std::uint8_t* walkData;
std::size_t walkSize, walkPadding;
void ReadNow() { ReadDataFile(*readingNow, modelNow); }
void WalkNow() { WalkTokens(walkData, walkSize, walkPadding); }

void Read(Reading& reading, TokenModel* model) {
  readingNow = &reading;
  modelNow = model;
  OnDataFile(ReadNow);
}

void Walk(const std::uint8_t* data, std::size_t size, std::size_t padding) {
  walkData = data;
  walkSize = size;
  walkPadding = padding;
  OnDataFile(WalkNow);
}

}  // namespace

void CheckReading(const std::uint8_t* data, std::size_t size) {
  if (size > MaxInput) return;  // nothing about the reader needs more
  static Reading plain, padded;

  SetDataFile(data, size, 0);
  TokenModel model(data, size);
  Read(plain, &model);
  FUZZ_CHECK(plain.valuesRead <= 2 * MaxPoints);

  // The same file behind leading separators reads the same, wherever the blocks fall.
  std::size_t hash = size;
  for (std::size_t i = 0; i < size; ++i) hash = hash * 31 + data[i];
  const std::size_t padding = 1 + hash % MaxPadding;
  SetDataFile(data, size, padding);
  Read(padded, nullptr);
  FUZZ_CHECK(SameReading(plain, padded));
  // Token by token, where the padding has moved the blocks (the plain reading has
  // checked every token it read against the model already).
  Walk(data, size, padding);

  if (plain.code == 0 && !plain.rejected) RunFit(plain);
}
