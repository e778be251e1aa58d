// Tests of the text output: the digits and fixed-point text of a Real, field alignment,
// and when a stream's buffer reaches the host.
//
// Expected texts come from an exact model of the conversion written here on GMP
// rationals, over the tests' exact model of the number type (exact_model.h: the six
// bytes encoded and decoded, every product and quotient of the scaling rounded to the
// nearest Real, halves away from zero); it forms the fixed-point text by integer
// arithmetic rather than by string surgery, so it shares no code with the conversion
// under test.  The tables of particular values write their
// texts out, and each row is checked against the model too (the equation line and the
// So2 line of the README's example run are among the texts written out).  "The Real nearest to" a decimal value is
// likewise computed here from the exact fraction, never by the program's reader.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.h"
#include "real.h"
#include "exact_model.h"
#include "real_hex.h"
#include "stop.h"
#include "stream.h"

namespace {

// The codes a write records: 101 as the README's table lists it (fewer bytes stored
// than given), 105 for a write on a stream not open for output.
constexpr std::uint16_t DiskWriteErrorCode = 101;
constexpr std::uint16_t NotOpenForOutputCode = 105;

// ---------------------------------------------------------------------------------------
// The exact model (exact_model.h), on the program's Reals.

using model::AllOnes;
using model::LeadingBit;
using model::PowerOfTen;
using model::TimesPowerOfTwo;
using model::ValueShift;


const Real Largest = ToReal(model::Largest);
const Real Smallest = ToReal(model::Smallest);

mpz_class Floor(const mpq_class& q) {
  mpz_class result;
  mpz_fdiv_q(result.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return result;
}

Real Nearest(const char* fraction) {
  mpq_class q(fraction);
  q.canonicalize();
  return NearestReal(q);
}

// ---------------------------------------------------------------------------------------
// The model of the conversion, on rationals.

// 10^n (0..38) as the scaling builds it.
Real ModelPower(int n) { return ToReal(model::ScalePower(n)); }

struct ModelDigitString {
  std::string digits;
  int k;
};

ModelDigitString ModelRealToDigits(Real v) {
  if (RealByte(v, 0) == 0) return {"000000000000", 0};
  const int e = RealByte(v, 0) - 128;
  // floor((77e + 5) / 256), the numerator shifted to be positive first.
  constexpr int Shift = 100;
  int k = (77 * e + 5 + 256 * Shift) / 256 - Shift;
  if (k == -39) k = -38;
  const mpq_class magnitude = abs(ExactValue(v));
  // s = |v| * 10^-k, the power and the product or quotient each rounded.
  Real s = k <= 0 ? NearestReal(magnitude * ExactValue(ModelPower(-k)))
                  : NearestReal(magnitude / ExactValue(ModelPower(k)));
  if (ExactValue(s) < 1) {
    s = NearestReal(ExactValue(s) * 10);
    --k;
  }
  const std::string digits = Floor(ExactValue(s) * PowerOfTen(11)).get_str();
  EXPECT_EQ(digits.size(), 12u);
  return {digits, k};
}

// The text as a number: the twelve digits D with exponent k stand for D * 10^(k-11); the
// n = d + k + 1 leading ones (at most 11) are kept, rounded half up on the next one, and
// the resulting exact value is printed with d decimals.
std::string ModelFixedText(Real v, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);
  const ModelDigitString digits = ModelRealToDigits(v);
  const mpz_class all(digits.digits);
  const int n = d + digits.k + 1;
  mpq_class value = 0;
  if (n >= 0) {
    const int kept = n > 11 ? 11 : n;
    mpz_class head = Floor(mpq_class(all) / PowerOfTen(12 - kept));
    const mpz_class next = Floor(mpq_class(all) / PowerOfTen(11 - kept)) % 10;
    if (next >= 5) head += 1;
    value = mpq_class(head) * PowerOfTen(digits.k + 1 - kept);
  }
  const mpq_class scaled = value * PowerOfTen(d);
  EXPECT_EQ(scaled.get_den(), 1);
  const mpz_class units = scaled.get_num();
  const mpz_class unit = PowerOfTen(d).get_num();
  std::string text = (RealByte(v, 5) & 0x80) != 0 ? "-" : "";
  text += mpz_class(units / unit).get_str();
  if (d > 0) {
    std::string fraction = mpz_class(units % unit).get_str();
    text += "." + std::string(static_cast<std::size_t>(d) - fraction.size(), '0') + fraction;
  }
  return text;
}

std::string Digits(const DigitString& s) { return std::string(s.digits, SignificantDigits); }

// ---------------------------------------------------------------------------------------
// Streams for the tests.

// A stream open for writing whose buffer is inspected directly; nothing in these tests
// fills it, so it never hands anything over.
TextStream BufferOnly() {
  TextStream s{};
  s.mode = StreamMode::Writing;
  s.handle = -1;
  return s;
}

std::string Buffered(const TextStream& s) {
  return std::string(reinterpret_cast<const char*>(s.buffer), s.fill);
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingIoError = 0; }
  void TearDown() override { PendingIoError = 0; }
};

// ---------------------------------------------------------------------------------------
// Fixed-point text.

struct FieldCase {
  const char* label;
  Real value;
  int spacesIn15;
  const char* textWith6;
  const char* textWith10;
};

TEST_F(OutputTest, WritesBothFieldWidthsOfTheReport) {
  const FieldCase cases[] = {
      {"0", Nearest("0"), 7, "0.000000", "0.0000000000"},
      {"1/3", Nearest("1/3"), 7, "0.333333", "0.3333333333"},
      {"2/3", Nearest("2/3"), 7, "0.666667", "0.6666666667"},
      {"-2.5", Nearest("-5/2"), 6, "-2.500000", "-2.5000000000"},
      {"123456.789", Nearest("123456789/1000"), 2, "123456.789000", "123456.7890000000"},
      {"0.0123456789012", Nearest("123456789012/10000000000000"), 7, "0.012346", "0.0123456789"},
      {"12345.6789012", Nearest("123456789012/10000000"), 3, "12345.678901", "12345.6789010000"},
      {"10^20", Nearest("100000000000000000000"), 0, "100000000000000000000.000000",
       "100000000000000000000.0000000000"},
      {"10^-12", Nearest("1/1000000000000"), 7, "0.000000", "0.0000000000"},
      {"9.9999995", Nearest("99999995/10000000"), 7, "9.999999", "9.9999995000"},
      {"9.9999996", Nearest("99999996/10000000"), 6, "10.000000", "9.9999996000"},
      {"99999.9999996", Nearest("999999999996/10000000"), 2, "100000.000000", "100000.0000000000"},
      {"0.99999999996", Nearest("99999999996/100000000000"), 7, "1.000000", "1.0000000000"},
      {"123456789012.5", Nearest("1234567890125/10"), 0, "123456789010.000000", "123456789010.0000000000"},
      {"-0.0000001", Nearest("-1/10000000"), 6, "-0.000000", "-0.0000001000"},
      {"0.0000005", Nearest("5/10000000"), 7, "0.000000", "0.0000005000"},
      {"0.00000051", Nearest("51/100000000"), 7, "0.000001", "0.0000005100"},
      {"0.00000000005", Nearest("5/100000000000"), 7, "0.000000", "0.0000000001"},
      {"-12345678.123456", Nearest("-12345678123456/1000000"), 0, "-12345678.123000", "-12345678.1230000000"},
      {"largest", Largest, 0, "170141183460000000000000000000000000000.000000",
       "170141183460000000000000000000000000000.0000000000"},
      {"smallest", Smallest, 7, "0.000000", "0.0000000000"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    TextStream s = BufferOnly();
    WriteReal(s, c.value, 15, 6);
    EXPECT_EQ(Buffered(s), std::string(static_cast<std::size_t>(c.spacesIn15), ' ') + c.textWith6);
    s = BufferOnly();
    WriteReal(s, c.value, 10, 10);
    EXPECT_EQ(Buffered(s), c.textWith10);
    EXPECT_EQ(RealToFixedText(c.value, 6).view(), c.textWith6);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(ModelFixedText(c.value, 6), c.textWith6) << "the row disagrees with the model";
    EXPECT_EQ(ModelFixedText(c.value, 10), c.textWith10) << "the row disagrees with the model";
  }
}

TEST_F(OutputTest, ZeroDecimalsRoundHalfUpWithoutAPoint) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {{"5/2", "3"}, {"-5/2", "-3"}, {"1/2", "1"}, {"2/5", "0"}, {"12345/10", "1235"}, {"0", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RealToFixedText(Nearest(c.value), 0).view(), c.text);
    EXPECT_EQ(ModelFixedText(Nearest(c.value), 0), c.text) << "the row disagrees with the model";
  }
}

TEST_F(OutputTest, DecimalsOutsideZeroToElevenAreClamped) {
  const Real third = Nearest("1/3");
  for (const int decimals : {12, 15, 32767}) {
    EXPECT_EQ(RealToFixedText(third, static_cast<std::int16_t>(decimals)).view(), "0.33333333333") << decimals;
  }
  // A negative number of decimals counts as none (the program never passes one).
  for (const int decimals : {-1, -32768}) {
    EXPECT_EQ(RealToFixedText(Nearest("5/2"), static_cast<std::int16_t>(decimals)).view(), "3") << decimals;
    EXPECT_EQ(RealToFixedText(third, static_cast<std::int16_t>(decimals)).view(), "0") << decimals;
  }
  // The field counts the 13 characters of the clamped text.
  TextStream s = BufferOnly();
  WriteReal(s, third, 15, 15);
  EXPECT_EQ(Buffered(s), "  0.33333333333");
}

TEST_F(OutputTest, CarriesThatAddADigitOrReachAnEmptyString) {
  const struct {
    const char* value;
    int decimals;
    const char* text;
  } cases[] = {
      {"99999995/10000000", 6, "9.999999"},         // rounding digit 4 after the cut digits
      {"99999996/10000000", 6, "10.000000"},        // carry through every digit: a new one
      {"999999999996/10000000", 6, "100000.000000"},
      {"19999996/10000000", 6, "2.000000"},         // carry stopped by a digit below 9
      {"19/2", 0, "10"},                            // 9.5: a new integer digit with no point
      {"1/2", 0, "1"},                              // n = 0: the string becomes "1"
      {"-6/10", 0, "-1"},
      {"4/10", 0, "0"},                             // n = 0, rounding digit below 5
      {"6/100", 0, "0"},                            // n < 0: nothing is rounded
      {"6/1000", 1, "0.0"},
      {"6/100", 1, "0.1"},                          // n = 0 behind the point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RealToFixedText(Nearest(c.value), static_cast<std::int16_t>(c.decimals)).view(), c.text);
    EXPECT_EQ(ModelFixedText(Nearest(c.value), c.decimals), c.text) << "the row disagrees with the model";
  }
}

// ---------------------------------------------------------------------------------------
// Digits.

TEST_F(OutputTest, DigitsOfParticularValues) {
  const struct {
    const char* label;
    Real value;
    const char* digits;
    int k;
  } cases[] = {
      {"10^-12", Nearest("1/1000000000000"), "999999999998", -13},
      {"2/3", Nearest("2/3"), "666666666667", -1},
      {"12345.6789012", Nearest("123456789012/10000000"), "123456789012", 4},
      {"largest", Largest, "170141183460", 38},
      {"smallest", Smallest, "293873587705", -39},
      {"zero", Make(false, 0, LeadingBit), "000000000000", 0},
      {"zero with other bits set", Make(true, 0, AllOnes), "000000000000", 0},
      {"-1", Nearest("-1"), "100000000000", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const DigitString s = RealToDigits(c.value);
    EXPECT_EQ(Digits(s), c.digits);
    EXPECT_EQ(s.k, c.k);
    const ModelDigitString model = ModelRealToDigits(c.value);
    EXPECT_EQ(model.digits, c.digits) << "the row disagrees with the model";
    EXPECT_EQ(model.k, c.k) << "the row disagrees with the model";
  }
}

// Values at which the estimate of k, the scaling and the step that multiplies by ten
// are most likely to go wrong: both ends of every binade, and the neighbours of every
// power of ten in range.
std::vector<Real> BoundaryValues() {
  std::vector<Real> values;
  for (int e = 1; e <= 255; ++e) {
    values.push_back(Make(false, e, LeadingBit));
    values.push_back(Make(true, e, AllOnes));
  }
  for (long j = -38; j <= 38; ++j) {
    const mpq_class p = PowerOfTen(j);
    const Real nearest = NearestReal(p);
    const mpq_class ulp = TimesPowerOfTwo(1, RealByte(nearest, 0) - ValueShift);
    values.push_back(nearest);
    if (j < 38) values.push_back(NearestReal(ExactValue(nearest) + ulp));
    values.push_back(NearestReal(ExactValue(nearest) - ulp));
  }
  return values;
}

// Random Reals of every size, and Reals nearest to short decimals (many trailing nines,
// zeros and halves, where rounding and carries happen).
std::vector<Real> RandomValues() {
  std::mt19937_64 random(20240611);
  std::vector<Real> values;
  for (int i = 0; i < 6000; ++i) {
    const int e = static_cast<int>(random() % 255) + 1;
    values.push_back(Make((random() & 1) != 0, e, LeadingBit | (random() & (LeadingBit - 1))));
  }
  for (int i = 0; i < 6000; ++i) {
    const mpz_class mantissa(static_cast<unsigned long>(random() % 1000000000000ull + 1));
    const long scale = static_cast<long>(random() % 60) - 40;  // 10^-40 .. 10^19 times up to 10^12
    mpq_class q = mpq_class(mantissa) * PowerOfTen(scale);
    if (q < TimesPowerOfTwo(1, -128) || q >= TimesPowerOfTwo(1, 126)) continue;
    if ((random() & 1) != 0) q = -q;
    values.push_back(NearestReal(q));
  }
  return values;
}

// The boundary values, then the random ones: the values of both comparisons below.
std::vector<Real> ModelComparisonValues() {
  std::vector<Real> values = BoundaryValues();
  const std::vector<Real> more = RandomValues();
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

TEST_F(OutputTest, DigitsAgreeWithTheExactModel) {
  int failures = 0;
  for (const Real v : ModelComparisonValues()) {
    const DigitString got = RealToDigits(v);
    const ModelDigitString want = ModelRealToDigits(v);
    if (Digits(got) != want.digits || got.k != want.k) {
      ADD_FAILURE() << "value " << ExactValue(v).get_d() << ": got " << Digits(got) << " k=" << got.k
                    << ", want " << want.digits << " k=" << want.k;
      if (++failures == 10) return;
    }
  }
}

TEST_F(OutputTest, FixedTextAgreesWithTheExactModel) {
  int failures = 0;
  for (const Real v : ModelComparisonValues()) {
    for (int decimals = -1; decimals <= 12; ++decimals) {
      const FixedText got = RealToFixedText(v, static_cast<std::int16_t>(decimals));
      const std::string want = ModelFixedText(v, decimals);
      if (got.view() != want) {
        ADD_FAILURE() << "value " << ExactValue(v).get_d() << " with " << decimals << " decimals: got \""
                      << got.view() << "\", want \"" << want << "\"";
        if (++failures == 10) return;
      }
    }
  }
}

TEST_F(OutputTest, LongestTextFitsItsArea) {
  const FixedText text = RealToFixedText(Make(true, 255, AllOnes), 11);
  EXPECT_EQ(text.length, MaxFixedTextLength);
  EXPECT_EQ(text.view(), "-170141183460000000000000000000000000000.00000000000");
}

// ---------------------------------------------------------------------------------------
// Texts, characters and line ends.

TEST_F(OutputTest, TextAndCharacterWidths) {
  const struct {
    const char* label;
    void (*write)(TextStream&);
    const char* bytes;
  } cases[] = {
      {"char width 0", [](TextStream& s) { WriteChar(s, 'x', 0); }, "x"},
      {"char width 1", [](TextStream& s) { WriteChar(s, 'x', 1); }, "x"},
      {"char width 3", [](TextStream& s) { WriteChar(s, 'x', 3); }, "  x"},
      {"char width -4", [](TextStream& s) { WriteChar(s, 'x', -4); }, "x"},
      {"text width 0", [](TextStream& s) { WriteText(s, "abc", 0); }, "abc"},
      {"text shorter width", [](TextStream& s) { WriteText(s, "abc", 2); }, "abc"},
      {"text width 5", [](TextStream& s) { WriteText(s, "abc", 5); }, "  abc"},
      {"text width -32768", [](TextStream& s) { WriteText(s, "abc", -32768); }, "abc"},
      {"empty text width 0", [](TextStream& s) { WriteText(s, "", 0); }, ""},
      {"empty text width 2", [](TextStream& s) { WriteText(s, "", 2); }, "  "},
      {"number longer than its field", [](TextStream& s) { WriteReal(s, NearestReal(PowerOfTen(20)), 15, 6); },
       "100000000000000000000.000000"},
      {"consecutive writes add nothing between them",
       [](TextStream& s) {
         WriteText(s, "y=", 0);
         WriteReal(s, NearestReal(1), 15, 6);
         WriteChar(s, '+', 0);
         WriteReal(s, NearestReal(mpq_class(19, 10)), 15, 6);
         WriteText(s, "*x", 0);
       },
       "y=       1.000000+       1.900000*x"},
      {"line end", [](TextStream& s) { EndLine(s); }, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TextStream s = BufferOnly();
    c.write(s);
    EXPECT_EQ(Buffered(s), c.bytes);
    EXPECT_EQ(PendingIoError, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Hand-over to the host, observed at the far end of a pipe.

class PipeTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    readEnd = ends[0];
    writeEnd = ends[1];
    ASSERT_EQ(fcntl(readEnd, F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
    OutputTest::TearDown();
  }
  // Everything that has arrived so far.
  std::string Arrived() const {
    std::string got;
    char chunk[512];
    for (;;) {
      const ssize_t n = read(readEnd, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  TextStream Writer(Handle handle, bool isDevice) const {
    TextStream s{};
    s.mode = StreamMode::Writing;
    s.handle = handle;
    s.isDevice = isDevice;
    return s;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// Writing to the read end of a pipe fails with an invalid handle.
constexpr std::uint16_t InvalidHandleCode = 6;

TEST_F(PipeTest, FileReceivesFullBlocksOnly) {
  TextStream s = Writer(writeEnd, false);
  WriteText(s, std::string(100, 'a'), 0);
  WriteChar(s, 'b', 20);  // 100 + 19 spaces + 'b' = 120 bytes
  EndLine(s);             // 122: a file gets nothing at a line end
  EXPECT_EQ(Arrived(), "");
  // The field that fills the buffer is split: its first 6 characters complete the block.
  WriteText(s, "0123456789ABCDEFGHIJ", 0);
  EXPECT_EQ(Arrived(), std::string(100, 'a') + std::string(19, ' ') + "b\r\n012345");
  EXPECT_EQ(Buffered(s), "6789ABCDEFGHIJ");
  // A field longer than a block: 14 + 300 = 2 blocks and 58 left.
  WriteText(s, "x", 300);
  EXPECT_EQ(Arrived(), "6789ABCDEFGHIJ" + std::string(114 + 128, ' '));
  EXPECT_EQ(Buffered(s), std::string(57, ' ') + "x");
  EXPECT_EQ(PendingIoError, 0);
  // Closing hands over the rest and releases the handle.
  CloseFile(s);
  writeEnd = -1;
  EXPECT_EQ(Arrived(), std::string(57, ' ') + "x");
  EXPECT_EQ(s.mode, StreamMode::Closed);
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(PipeTest, DeviceReceivesEachLineAtItsEnd) {
  TextStream s = Writer(writeEnd, true);
  WriteText(s, "So2=", 0);
  WriteReal(s, NearestReal(mpq_class(7, 20)), 10, 10);
  EXPECT_EQ(Arrived(), "");
  EndLine(s);
  EXPECT_EQ(Arrived(), "So2=0.3500000000\r\n");
  EXPECT_EQ(s.fill, 0);
  // A line longer than the buffer: a full block as soon as it is full, the rest at the end.
  WriteText(s, std::string(200, 'z'), 0);
  EXPECT_EQ(Arrived(), std::string(128, 'z'));
  EndLine(s);
  EXPECT_EQ(Arrived(), std::string(72, 'z') + "\r\n");
  // A line end whose LF fills the buffer leaves nothing more to hand over.
  WriteText(s, std::string(126, 'w'), 0);
  EndLine(s);
  EXPECT_EQ(Arrived(), std::string(126, 'w') + "\r\n");
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(PipeTest, FailedWriteRecordsTheHostCodeAndEmptiesTheBuffer) {
  TextStream s = Writer(readEnd, true);
  WriteText(s, "abc", 0);
  EXPECT_EQ(PendingIoError, 0);
  EndLine(s);
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
  EXPECT_EQ(s.fill, 0);
}

TEST_F(PipeTest, FailureInTheMiddleOfAnOperationLetsItFinish) {
  TextStream s = Writer(readEnd, false);
  WriteText(s, std::string(120, '.'), 0);
  EXPECT_EQ(PendingIoError, 0);
  WriteText(s, "0123456789ABCDEFGHIJ", 0);  // the hand-over after "01234567" fails
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
  EXPECT_EQ(Buffered(s), "89ABCDEFGHIJ");
  // Later operations do nothing at all.
  WriteText(s, "more", 0);
  WriteChar(s, 'c', 3);
  WriteReal(s, NearestReal(1), 15, 6);
  EndLine(s);
  EXPECT_EQ(Buffered(s), "89ABCDEFGHIJ");
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
}

// After a failed hand-over the buffer holds the tail of a line whose head is lost:
// it never goes out, even when the host would take bytes again.
TEST_F(PipeTest, NothingMoreIsHandedOverAfterAFailedHandOver) {
  TextStream s = Writer(readEnd, false);
  WriteText(s, std::string(StreamBufferSize + 2, 'x'), 0);
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
  EXPECT_EQ(s.fill, 2u);
  s.handle = writeEnd;
  EXPECT_EQ(HandOver(s), 0);
  EXPECT_EQ(s.fill, 0u);
  EXPECT_EQ(Arrived(), "");
}

// The stream knows whether the bytes the host took so far end inside a line.
TEST_F(PipeTest, LineOpenFollowsTheLastByteTaken) {
  TextStream s = Writer(writeEnd, false);
  EXPECT_FALSE(s.lineOpen) << "nothing out yet";
  WriteText(s, "ab", 0);
  EXPECT_FALSE(s.lineOpen) << "stored is not taken";
  EXPECT_EQ(HandOver(s), 0);
  EXPECT_TRUE(s.lineOpen);
  EndLine(s);
  EXPECT_EQ(HandOver(s), 0);
  EXPECT_FALSE(s.lineOpen);
  EXPECT_EQ(Arrived(), "ab\r\n");
}

TEST_F(PipeTest, NothingHappensWhileAnErrorIsPending) {
  TextStream s = Writer(writeEnd, true);
  WriteText(s, "kept", 0);
  PendingIoError = InvalidHandleCode;
  WriteText(s, "text", 5);
  WriteChar(s, 'c', 3);
  WriteReal(s, NearestReal(1), 15, 6);
  EndLine(s);  // no line end and no hand-over either
  EXPECT_EQ(Buffered(s), "kept");
  EXPECT_EQ(Arrived(), "");
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
  // A pending code is not replaced by the one for a closed stream.
  TextStream closed{};
  WriteText(closed, "x", 0);
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
}

TEST_F(OutputTest, WritingOnAStreamNotOpenForOutputIs105) {
  const struct {
    const char* label;
    void (*write)(TextStream&);
  } operations[] = {
      {"text", [](TextStream& s) { WriteText(s, "abc", 5); }},
      {"char", [](TextStream& s) { WriteChar(s, 'c', 0); }},
      {"real", [](TextStream& s) { WriteReal(s, NearestReal(1), 15, 6); }},
      {"line end", [](TextStream& s) { EndLine(s); }},
  };
  for (const StreamMode mode : {StreamMode::Closed, StreamMode::Reading}) {
    for (const auto& op : operations) {
      SCOPED_TRACE(op.label);
      PendingIoError = 0;
      TextStream s{};
      s.mode = mode;
      s.handle = -1;
      op.write(s);
      EXPECT_EQ(PendingIoError, NotOpenForOutputCode);
      EXPECT_EQ(s.fill, 0);
    }
  }
}

TEST_F(OutputTest, NoRoomOnAFileIsADiskWriteError) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  TextStream s{};
  s.mode = StreamMode::Writing;
  s.handle = full;
  WriteText(s, std::string(StreamBufferSize, 'f'), 0);
  EXPECT_EQ(PendingIoError, DiskWriteErrorCode);
  EXPECT_EQ(s.fill, 0);
  close(full);
}

// A file size limit makes the host store only part of a block: an error for a file, but
// accepted from a device.
TEST_F(OutputTest, ShortWriteIsAnErrorOnlyForAFile) {
  char path[] = "/tmp/lsqfit-output-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  constexpr rlim_t Limit = 100;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = Limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  TextStream file{};
  file.mode = StreamMode::Writing;
  file.handle = fd;
  WriteText(file, std::string(StreamBufferSize, 'f'), 0);
  const std::uint16_t fileCode = PendingIoError;

  PendingIoError = 0;
  const bool emptied = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0;
  TextStream device = file;
  device.isDevice = true;
  device.fill = 0;
  device.handOverFailed = false;  // a stream of its own, whose hand-overs have not failed
  WriteText(device, std::string(StreamBufferSize, 'd'), 0);
  const std::uint16_t deviceCode = PendingIoError;

  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  struct stat status {};
  fstat(fd, &status);
  close(fd);

  ASSERT_TRUE(emptied);
  EXPECT_EQ(fileCode, DiskWriteErrorCode);
  EXPECT_EQ(deviceCode, 0);
  EXPECT_EQ(device.fill, 0);
  EXPECT_EQ(status.st_size, static_cast<off_t>(Limit));
}

// ---------------------------------------------------------------------------------------
// Binding, opening and closing.

TEST_F(PipeTest, StandardStreamsTakeTheirKindFromHandleOne) {
  std::fflush(stdout);
  const int savedOutput = dup(StandardOutputHandle);
  ASSERT_GE(savedOutput, 0);
  const int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(nullDevice, 0);

  dup2(nullDevice, StandardOutputHandle);
  BindStandardStreams();
  const TextStream onDevice = Output;
  dup2(writeEnd, StandardOutputHandle);
  BindStandardStreams();
  const TextStream onPipe = Output;
  const TextStream input = Input;
  dup2(savedOutput, StandardOutputHandle);
  close(savedOutput);
  close(nullDevice);

  EXPECT_TRUE(onDevice.isDevice);
  EXPECT_FALSE(onPipe.isDevice);
  EXPECT_EQ(onPipe.mode, StreamMode::Writing);
  EXPECT_EQ(onPipe.handle, StandardOutputHandle);
  EXPECT_EQ(onPipe.fill, 0);
  EXPECT_EQ(input.mode, StreamMode::Reading);
  EXPECT_EQ(input.handle, StandardInputHandle);
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(PipeTest, ClosingTheStandardStreamsWritesOutTheRestEvenAfterAFailure) {
  Output = Writer(writeEnd, false);
  WriteText(Output, "partial line", 0);
  PendingIoError = 160;
  CloseStandardStreams();
  EXPECT_EQ(Arrived(), "partial line");
  EXPECT_EQ(PendingIoError, 160);
  EXPECT_EQ(Output.mode, StreamMode::Closed);
  EXPECT_EQ(Input.mode, StreamMode::Closed);
  EXPECT_NE(fcntl(writeEnd, F_GETFD), -1) << "the handle stays open";

  // A failure of this last hand-over is ignored.
  PendingIoError = 0;
  Output = Writer(readEnd, false);
  WriteText(Output, "lost", 0);
  CloseStandardStreams();
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(Output.mode, StreamMode::Closed);
}

TEST_F(PipeTest, ClosingKeepsTheFirstFailure) {
  // The hand-over fails; the close of the read end itself succeeds.
  TextStream s = Writer(readEnd, false);
  WriteText(s, "abc", 0);
  CloseFile(s);
  readEnd = -1;
  EXPECT_EQ(PendingIoError, InvalidHandleCode);
  EXPECT_EQ(s.mode, StreamMode::Closed);

  // With a code already pending, a failing hand-over does not replace it.
  PendingIoError = NotOpenForOutputCode;
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  TextStream t = Writer(full, true);
  t.buffer[0] = 'x';
  t.fill = 1;
  CloseFile(t);
  EXPECT_EQ(PendingIoError, NotOpenForOutputCode);
  EXPECT_EQ(t.mode, StreamMode::Closed);
  EXPECT_EQ(fcntl(full, F_GETFD), -1) << "the handle is closed all the same";
}

TEST_F(OutputTest, ClosingNeverClosesAStandardHandle) {
  TextStream reading{};
  reading.mode = StreamMode::Reading;
  reading.handle = StandardInputHandle;
  CloseFile(reading);
  EXPECT_EQ(reading.mode, StreamMode::Closed);
  TextStream writing{};
  writing.mode = StreamMode::Writing;
  writing.handle = StandardOutputHandle;
  CloseFile(writing);
  EXPECT_EQ(writing.mode, StreamMode::Closed);
  EXPECT_NE(fcntl(StandardInputHandle, F_GETFD), -1);
  EXPECT_NE(fcntl(StandardOutputHandle, F_GETFD), -1);
  EXPECT_EQ(PendingIoError, 0);
}

class FileTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    ASSERT_NE(mkdtemp(directory), nullptr);
    path = std::string(directory) + "/results.txt";
  }
  void TearDown() override {
    unlink(path.c_str());
    rmdir(directory);
    OutputTest::TearDown();
  }
  std::string Contents() const {
    std::string got;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    char chunk[512];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return got;
  }
  char directory[32] = "/tmp/lsqfit-output-XXXXXX";
  std::string path;
};

// Opening keeps the file's bytes (the results unit empties it): the first hand-over
// writes over them from the start.
TEST_F(FileTest, OpenWriteCloseWritesTheFileFromItsStart) {
  const int old = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(old, 0);
  ASSERT_EQ(write(old, "old content that must go", 24), 24);
  close(old);

  TextStream s{};
  BindFile(s, path.c_str());
  OpenForWriting(s);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_EQ(s.mode, StreamMode::Writing);
  EXPECT_FALSE(s.isDevice);
  EXPECT_GT(s.handle, LastStandardHandle);
  EXPECT_EQ(Contents(), "old content that must go");
  WriteText(s, std::string(130, 'r'), 0);
  EndLine(s);
  EXPECT_EQ(Contents(), std::string(128, 'r'));
  const Handle handle = s.handle;
  CloseFile(s);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(s.mode, StreamMode::Closed);
  EXPECT_EQ(Contents(), std::string(130, 'r') + "\r\n");
  EXPECT_EQ(fcntl(static_cast<int>(handle), F_GETFD), -1) << "the handle is released";
}

TEST_F(FileTest, ReopeningAnOpenStreamClosesItFirst) {
  TextStream s{};
  BindFile(s, path.c_str());
  OpenForWriting(s);
  ASSERT_EQ(PendingIoError, 0);
  WriteText(s, "first", 0);
  OpenForWriting(s);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(s.mode, StreamMode::Writing);
  EXPECT_EQ(s.fill, 0);
  EXPECT_EQ(Contents(), "first") << "handed over by the close";
  CloseFile(s);
}

TEST_F(FileTest, OpeningFailsWithTheHostCode) {
  const std::string missing = std::string(directory) + "/no-such-directory/results.txt";
  TextStream s{};
  BindFile(s, missing.c_str());
  OpenForWriting(s);
  EXPECT_EQ(PendingIoError, 2);  // file not found: a directory on the way is missing
  EXPECT_EQ(s.mode, StreamMode::Closed);
}

TEST_F(OutputTest, OpeningADeviceMakesADeviceStream) {
  TextStream s{};
  BindFile(s, "/dev/null");
  OpenForWriting(s);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_TRUE(s.isDevice);
  CloseFile(s);
  EXPECT_EQ(PendingIoError, 0);
}

}  // namespace
