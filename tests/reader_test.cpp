// The data file reader: the count and value syntax, the exact values a token converts
// to, the layout rules (separators, line ends, 1Ah, splitting of long runs), the
// 128-byte blocks of the file and the failure codes.
//
// Where an expected value is not a short binary fraction, it comes from the exact model
// of the value conversion below (ModelValue), written on GMP rationals from the reading
// rules alone and sharing nothing with the program: it rounds every step to the nearest
// Real itself.  The model is checked in its own test against values known by other means
// (the nearest Real to 0.1 and the exact decimal expansions of some results), and each
// row of the value tables below is checked against it as well as against the reader.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "exact_model.h"
#include "platform.h"
#include "reader.h"
#include "real.h"
#include "real_hex.h"
#include "stop.h"
#include "stream.h"

namespace {

constexpr std::uint8_t EndMark = 0x1A;


// The codes a reading records, as the README's table of codes lists them (104, a read
// on a stream not open for reading, does not arise in a run).
constexpr std::uint16_t InvalidNumber = 106;
constexpr std::uint16_t NotOpenForInput = 104;
constexpr std::uint16_t OtherHostFailure = 162;

// A conversion's fault, when it has one, is 106 with no location: the conversion does
// not know which reading it serves.
void ExpectInvalidNumberIfFailed(const Fault& fault) {
  if (!fault.failed()) return;
  EXPECT_EQ(fault.code, InvalidNumber);
  EXPECT_FALSE(IsPresent(fault.at));
}

// ---------------------------------------------------------------------------------------
// The exact model of a value token's conversion, over the tests' exact model of the
// number type (exact_model.h).

using model::PowerOfTen;
using model::TimesPowerOfTwo;

// q rounded to 40 significant bits, to nearest, an exact half away from zero; below
// 2^-128 zero; nothing (an overflow) at 2^127 and above.
std::optional<mpq_class> Round(const mpq_class& q) {
  const model::Outcome rounded = model::Nearest(q);
  if (rounded.code != 0) return std::nullopt;
  return model::ValueOf(rounded.value);
}

// v * 10^k or v / 10^-k for a value v and k in -38..38, as the scaling forms it; nothing
// when k is out of range or the result overflows.
std::optional<mpq_class> Scale(const mpq_class& v, long k) {
  const model::Outcome scaled = model::Scale(model::NearestValue(v), static_cast<int>(k));
  if (scaled.code != 0) return std::nullopt;
  return model::ValueOf(scaled.value);
}

// The value of a token of the form [sign] digits [. digits] [E [sign] digits], or
// nothing for an invalid one: every mantissa digit in turn as v := v * 10, v := v + digit,
// each rounded; k = E - (digits after the point); below -36 a division by 10^36 first.
std::optional<mpq_class> ModelValue(const std::string& text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  mpq_class v = 0;
  long fractionDigits = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      EXPECT_FALSE(point) << "the model reads one point";
      point = true;
      continue;
    }
    EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << "the model reads decimal tokens only";
    const std::optional<mpq_class> times = Round(v * 10);
    if (!times) return std::nullopt;
    const std::optional<mpq_class> plus = Round(*times + (text[i] - '0'));
    if (!plus) return std::nullopt;
    v = *plus;
    if (point) ++fractionDigits;
  }
  long exponent = 0;
  if (i < text.size()) exponent = std::stol(text.substr(i + 1));
  if (exponent < -63 || exponent > 63) return std::nullopt;
  long k = exponent - fractionDigits;
  if (k < -36) {
    v = *Scale(v, -36);
    k += 36;
  }
  const std::optional<mpq_class> scaled = Scale(v, k);
  if (!scaled) return std::nullopt;
  return negative ? mpq_class(-*scaled) : *scaled;
}

// The model's value as a Real (a model value always is one).
Real ModelReal(const std::string& text) {
  const std::optional<mpq_class> value = ModelValue(text);
  if (!value) {
    ADD_FAILURE() << "the model finds \"" << text << "\" invalid";
    return Real{0};
  }
  return NearestReal(*value);
}

// True for the tokens the model reads: decimal digits with at most one point, and an
// optional decimal exponent.
bool InModelSyntax(const std::string& text) {
  static const std::regex form("[+-]?([0-9]+[.]?[0-9]*|[.][0-9]*)([eE][+-]?[0-9]+)?");
  return std::regex_match(text, form);
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// What the program's reading statements make of a file: the count statement, then Y and
// X value by value, each statement stopping at its first failure.
struct DataRead {
  std::int32_t count;
  std::int16_t n;
  std::vector<Real> y, x;
  std::uint16_t code;
};

DataRead ReadData(TextStream& stream) {
  DataRead data{};
  data.count = ReadInteger(stream);
  SkipToNextLine(stream);
  data.n = static_cast<std::int16_t>(static_cast<std::uint16_t>(data.count));
  data.code = PendingIoError;
  constexpr int Capacity = 100;
  for (std::vector<Real>* values : {&data.y, &data.x}) {
    for (int i = 1; i <= data.n && i <= Capacity && data.code == 0; ++i) {
      values->push_back(ReadReal(stream));
      data.code = PendingIoError;
    }
  }
  return data;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingIoError = 0;
    std::string pattern = (std::filesystem::temp_directory_path() / "reader_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data.txt";
  }
  void TearDown() override {
    Close();
    std::filesystem::remove_all(dir_);
    PendingIoError = 0;
  }

  // Writes `bytes` as the data file and opens it, with no error pending.
  void Open(const std::string& bytes) {
    Close();
    PendingIoError = 0;
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    BindFile(stream_, path_.c_str());
    OpenForReading(stream_);
    ASSERT_EQ(PendingIoError, 0);
    ASSERT_EQ(stream_.mode, StreamMode::Reading);
  }
  void Close() {
    if (stream_.mode == StreamMode::Reading) PlatformClose(stream_.handle);
    stream_ = TextStream{};
  }
  DataRead Read(const std::string& bytes) {
    Open(bytes);
    return ReadData(stream_);
  }

  std::string dir_, path_;
  TextStream stream_{};
};

// ---------------------------------------------------------------------------------------
// The count.

TEST_F(ReaderTest, CountTokens) {
  struct Case {
    std::string text;
    std::int32_t value;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"3", 3, 0},
      {"+2", 2, 0},
      {"-5", -5, 0},
      {"-0", 0, 0},
      {"+0", 0, 0},
      {"007", 7, 0},
      {"65539", 65539, 0},
      {"40000", 40000, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", -2147483647 - 1, 0},
      {"$A", 10, 0},
      {"$a", 10, 0},
      {"$7fffFFFF", 2147483647, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", -2147483647 - 1, 0},
      {"-$80000000", -2147483647 - 1, 0},  // negated in 32 bits
      {"-$FFFFFFFF", 1, 0},
      {"-$1", -1, 0},
      {"$0000000000000FF", 255, 0},  // leading zeros do not count against the 8 digits
      {Repeat('0', 31) + "9", 9, 0}, // exactly the 32-character limit
      // Invalid tokens.
      {"2147483648", 0, InvalidNumber},
      {"-2147483649", 0, InvalidNumber},
      {"99999999999999999999", 0, InvalidNumber},
      {"$100000000", 0, InvalidNumber},
      {"$123456789", 0, InvalidNumber},
      {"3.0", 0, InvalidNumber},
      {"3e2", 0, InvalidNumber},
      {"2points", 0, InvalidNumber},
      {"-", 0, InvalidNumber},
      {"+", 0, InvalidNumber},
      {"$", 0, InvalidNumber},
      {"-$", 0, InvalidNumber},
      {"$G", 0, InvalidNumber},
      {"$-1", 0, InvalidNumber},
      {"--1", 0, InvalidNumber},
      {"+-1", 0, InvalidNumber},
      {"1$", 0, InvalidNumber},
      {"0x10", 0, InvalidNumber},
      {"\x80", 0, InvalidNumber},
      {"7\xFF", 0, InvalidNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Open(c.text + "\r\n");
    EXPECT_EQ(ReadInteger(stream_), c.value);
    EXPECT_EQ(PendingIoError, c.code);
    const IntegerParse parsed = ParseInteger(c.text.data(), c.text.size());
    if (c.code == 0) {
      EXPECT_FALSE(parsed.fault.failed());
      EXPECT_EQ(parsed.left, 0u);
      EXPECT_EQ(parsed.value, c.value);
    } else {
      EXPECT_TRUE(parsed.fault.failed() || parsed.left != 0);
      ExpectInvalidNumberIfFailed(parsed.fault);
    }
  }
}

TEST_F(ReaderTest, IntegerConversionReportsWhereItStopped) {
  struct Case {
    std::string text;
    std::size_t left;
  };
  const Case cases[] = {{"2points", 6}, {"3.0", 2}, {"12 ", 1}, {"-7x", 1}, {"$1Fg", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text.data(), c.text.size()).left, c.left);
  }
}

// ---------------------------------------------------------------------------------------
// Value tokens.

TEST_F(ReaderTest, ValidValueTokens) {
  struct Case {
    std::string text;
    Real value;
  };
  const Case cases[] = {
      {"5.", ExactReal(5)},
      {".5", ExactReal(1, -1)},
      {".", RealZero},
      {"-.", RealZero},
      {"+.", RealZero},
      {".e5", RealZero},
      {"+5", ExactReal(5)},
      {"-7", ExactReal(-7)},
      {"1e5", ExactReal(100000)},
      {"1E+05", ExactReal(100000)},
      {"1.e5", ExactReal(100000)},
      {"-2.5E-1", ExactReal(-1, -2)},
      {"1e$2", ExactReal(100)},
      {"1e$A", ExactReal(10000000000)},
      {"1e-$1", RealOf(125, 0xCCCCCCCCCD)},        // the exponent "-$1" is -1
      {"1e$FFFFFFFF", RealOf(125, 0xCCCCCCCCCD)},  // "$FFFFFFFF" is -1 as well
      {"00012.50", ExactReal(25, -1)},
      {"-0.0", RealZero},
      {"-0", RealZero},
      {"0e38", RealZero},
      {"1234567890123", ExactReal(1234567890124)},
      // Twelve digits, the most that form a whole number below 2^40 whatever they are,
      // and the thirteenth, from which the accumulation may round.
      {"999999999999", ExactReal(999999999999)},
      {"9999999999999", RealOf(172, 0x9184E72A00)},
      {"-123456.789012", RealOf(145, 0xF12064FE58, true)},
      {"0.00000000001", RealOf(92, 0xAFEBFF0BCB)},
      {"-.000000000001", RealOf(89, 0x8CBCCC096F, true)},
      {"12.34", RealOf(132, 0xC570A3D70A)},
      {"123456789012345678", RealOf(185, 0xDB4DA5D31A)},
      {"12345678901234567890e-5", RealOf(175, 0xE0910C1BC0)},
      {"0.1", RealOf(125, 0xCCCCCCCCCD)},
      {"0.333333333333333333333", RealOf(127, 0xAAAAAAAAAE)},
      {"3.14159265358979", RealOf(130, 0xC90FDAA221)},
      {"-9.87654321e-20", RealOf(65, 0xE9340A5C9A, true)},
      {"1e30", RealOf(228, 0xC9F2C9CD05)},
      {"1e38", RealOf(255, 0x96769950B5)},
      {"17e37", RealOf(255, 0xFFC99E3C67)},
      {"1.7e38", RealOf(255, 0xFFC99E3C67)},
      {"1.5e38", RealOf(255, 0xE1B1E5F90F)},  // the nearest value ends in ...10
      {Repeat('9', 38), RealOf(255, 0x96769950B6)},
      {"1e-36", RealOf(9, 0xAA24249969)},
      {"1e-37", RealOf(6, 0x881CEA1454)},
      {"1e-38", RealOf(2, 0xD9C7DCED53)},
      {"3e-39", RealOf(1, 0x82AB1E27FF)},  // k = -39: pre-scaled, still above 2^-128
      {"2.9e-39", RealZero},
      {"1e-39", RealZero},
      {"-1e-39", RealZero},  // a zero never keeps the sign
      {"1e-63", RealZero},
      {".00000000001e-63", RealZero},  // k = -74
      {"1." + Repeat('0', 38), ExactReal((std::int64_t{1} << 39) + 1, -39)},
      {"0." + Repeat('0', 62), RealZero},  // 64 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (InModelSyntax(c.text)) {
      EXPECT_REAL(c.value, ModelReal(c.text)) << " the row disagrees with the model";
    }
    const RealParse parsed = ParseReal(c.text.data(), c.text.size());
    EXPECT_FALSE(parsed.fault.failed());
    EXPECT_EQ(parsed.left, 0u);
    EXPECT_REAL(c.value, parsed.value);

    Open(c.text + " ");
    EXPECT_REAL(c.value, ReadReal(stream_));
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(ReaderTest, InvalidValueTokens) {
  const std::string cases[] = {
      "1e", "1e+", "1E-", "-", "+", "$10", "-$1", "1,5", "12abc", "1.2.3", "1..", "..",
      "e5", "E", "-e5", "+-1", "--1", "1ee5", "1e5.", "1e1.5", "1e$", "1e$G", "1e--1", "1e+-1",
      "1e$40",                 // 64
      "1e$100000000",          // shifts a bit out of 32
      "1e2147483648", "\x80", "1\xFF", "5\x7F",
      "2e38", "1e39", "0e39", "1e-64", "1e63", "1E-74",
      ".000000000001e-63",     // k = -75
      "1." + Repeat('0', 39),  // the whole number 10^39 overflows
      Repeat('9', 39),
      "." + Repeat('9', 39),   // small value, but the digits overflow as one number
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    if (InModelSyntax(text)) {
      EXPECT_FALSE(ModelValue(text).has_value()) << "the model finds it valid";
    }
    const RealParse parsed = ParseReal(text.data(), text.size());
    EXPECT_TRUE(parsed.fault.failed() || parsed.left != 0);
    ExpectInvalidNumberIfFailed(parsed.fault);

    Open(text + "\r\n");
    EXPECT_REAL(RealZero, ReadReal(stream_));
    EXPECT_EQ(PendingIoError, InvalidNumber);
  }
}

TEST_F(ReaderTest, ValueConversionReportsWhereItStopped) {
  struct Case {
    std::string text;
    std::size_t left;
  };
  const Case cases[] = {{"1,5", 2}, {"12abc", 3}, {"1.2.3", 2}, {"1e5x", 1}, {"7 ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseReal(c.text.data(), c.text.size()).left, c.left);
  }
}

// The model against values known by other means: the Real nearest to 0.1 (0CCCCCCCCCDh
// times 2^-43) and the exact decimal expansions of the results below.  Where the
// digit-by-digit conversion does not give the nearest Real, the difference is one unit
// in the last place (2^60 at 10^30, 2^87 at 1.5 * 10^38).
TEST(ReaderModel, ReproducesValuesKnownByOtherMeans) {
  auto exactly = [](const char* decimal) {
    mpq_class q(decimal);
    q.canonicalize();
    return q;
  };
  EXPECT_EQ(*ModelValue("1234567890123"), exactly("1234567890124"));
  EXPECT_EQ(*ModelValue("0.1"), *Round(mpq_class(1, 10)));
  EXPECT_EQ(*ModelValue("0.1"), exactly("1000000000000227373675443232059478759765625/"
                                        "10000000000000000000000000000000000000000000"));
  EXPECT_EQ(*ModelValue("0.1"), TimesPowerOfTwo(mpq_class(mpz_class("CCCCCCCCCD", 16)), -43));
  EXPECT_EQ(*ModelValue("1e30"), exactly("1000000000000687663252728971264"));
  EXPECT_EQ(*ModelValue("1e30") - *Round(PowerOfTen(30)), TimesPowerOfTwo(1, 60));
  EXPECT_EQ(*Round(exactly("15") * PowerOfTen(37)) - *ModelValue("1.5e38"), TimesPowerOfTwo(1, 87));
  EXPECT_EQ(*ModelValue("1." + Repeat('0', 38)), 1 + TimesPowerOfTwo(1, -39));
  EXPECT_FALSE(ModelValue("1." + Repeat('0', 39)).has_value());
  EXPECT_FALSE(ModelValue("2e38").has_value());
  EXPECT_EQ(*ModelValue("1e-39"), 0);
}

// Around 2^40 = 1099511627776: below it the digits form their whole number exactly, from
// it on each step may round (an exact half away from zero: 2^40 + 1 gives 2^40 + 2).
// Twelve digits always stay below it; the rows around twelve digits hold both sides.
TEST_F(ReaderTest, WholeNumbersAroundTwoToTheForty) {
  struct Case {
    std::string text;
    Real value;  // also the model's
  };
  const Case cases[] = {
      {"1099511627775", ExactReal(1099511627775)},
      {"1099511627776", ExactReal(1, 40)},
      {"1099511627777", ExactReal(1099511627778)},
      {"1099511627778", ExactReal(1099511627778)},
      {"1099511627779", ExactReal(1099511627780)},
      {"-1099511627776", ExactReal(-1, 40)},
      {"01099511627776", ExactReal(1, 40)},
      {"1099511627776.", ExactReal(1, 40)},
      {"1099511627776e0", ExactReal(1, 40)},
      {"10995116277760", ExactReal(10, 40)},
      {"10995116277765", ExactReal(10, 40)},           // 10 * 2^40 + 5: units of 16 there, 5 is lost
      {"10995116277768", ExactReal(10995116277776)},   // + 8, half a unit: away from zero
      {"109951162777.6", ModelReal("109951162777.6")},
      {"1099511627.776", ModelReal("1099511627.776")},
      {".1099511627776", ModelReal(".1099511627776")},
      {"1099511627776e-12", ModelReal("1099511627776e-12")},
      {"1099511627776.5", ModelReal("1099511627776.5")},
      {"2199023255551", ExactReal(2199023255552)},  // 2^41 - 1
      {"999999999999", ExactReal(999999999999)},
      {"1000000000000", ExactReal(1000000000000)},
      // Twelve digits with a point, the longest of the common form, and one more digit.
      {"99999999999.9", ModelReal("99999999999.9")},
      {"-.999999999999", ModelReal("-.999999999999")},
      {"+999999.999999", ModelReal("+999999.999999")},
      {"99999999999.99", ModelReal("99999999999.99")},
      {".9999999999999", ModelReal(".9999999999999")},
      {"0000000000001.", ExactReal(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_REAL(c.value, ModelReal(c.text)) << " the row disagrees with the model";
    const RealParse parsed = ParseReal(c.text.data(), c.text.size());
    EXPECT_FALSE(parsed.fault.failed());
    EXPECT_EQ(parsed.left, 0u);
    EXPECT_REAL(c.value, parsed.value);

    Open("1\r\n" + c.text + " " + c.text + "\r\n");
    const DataRead data = ReadData(stream_);
    EXPECT_EQ(data.code, 0);
    ASSERT_EQ(data.y.size(), 1u);
    EXPECT_REAL(c.value, data.y[0]);
    EXPECT_REAL(c.value, data.x[0]);
  }
}

// Many decimal tokens, from a fixed seed: short and long mantissas, the point anywhere or
// nowhere, exponents across and beyond -63..63; valid or not, the value must be the
// model's.
TEST(ReaderModel, ValueConversionAgreesWithTheModel) {
  std::mt19937_64 random(20240611);
  auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(random() % n); };
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 10; ++round) {
    std::string text;
    if (below(4) == 0) text += below(2) == 0 ? "-" : "+";
    const std::size_t digits = 1 + below(below(3) == 0 ? 45 : 16);
    const std::size_t point = below(digits + 2);  // digits + 1: no point
    for (std::size_t i = 0; i < digits; ++i) {
      if (i == point) text += '.';
      text += static_cast<char>('0' + (below(5) == 0 ? 0 : below(10)));
    }
    if (point == digits) text += '.';
    if (below(2) == 0) text += "e" + std::to_string(static_cast<int>(below(140)) - 70);
    if (text.size() > ValueTokenLimit) continue;

    const std::optional<mpq_class> want = ModelValue(text);
    const RealParse got = ParseReal(text.data(), text.size());
    const bool valid = !got.fault.failed() && got.left == 0;
    if (valid != want.has_value() || (valid && ExactValue(got.value) != *want)) {
      ADD_FAILURE() << "\"" << text << "\": got " << (valid ? Hex(got.value) : "invalid") << ", want "
                    << (want ? Hex(ModelReal(text)) : "invalid");
      ++failures;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Layout: separators, line ends, the end-of-data mark, long runs.

TEST_F(ReaderTest, Layouts) {
  const std::string end(1, static_cast<char>(EndMark));
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t n;
    std::vector<std::int64_t> y, x;
  };
  const Case cases[] = {
      {"words after the count", "3 points\r\n1 2 3\r\n4 5 6\r\n", 3, {1, 2, 3}, {4, 5, 6}},
      {"values on the count line are discarded", "2 1 2\r\n3 4 5 6", 2, {3, 4}, {5, 6}},
      {"blank lines and indentation first", "\r\n\r\n \t 2\r\n1 2 3 4\r\n", 2, {1, 2}, {3, 4}},
      {"mixed separators with NUL", "2\r\n1\t\0\0" "2\n\n\r 3\x01\x1F\x0B\x0C" "4"s, 2, {1, 2}, {3, 4}},
      {"LF alone: the skip eats the file", "2\n1 2\n3 4\n", 2, {0, 0}, {0, 0}},
      {"CR alone", "2\r1 2\r3 4\r", 2, {1, 2}, {3, 4}},
      {"LF CR", "2\n\r1 2\n\r3 4\n\r", 2, {1, 2}, {3, 4}},
      {"CR CR: the second one is a separator", "2\r\r1 2 3 4", 2, {1, 2}, {3, 4}},
      {"no line end after the last value", "1\r\n7 8", 1, {7}, {8}},
      {"values missing at the end", "3\r\n1 2 3 4", 3, {1, 2, 3}, {4, 0, 0}},
      {"empty file", "", 0, {}, {}},
      {"separators only", " \r\n\t", 0, {}, {}},
      {"1Ah between values", "3\r\n1 2" + end + " 3 4 5 6", 3, {1, 2, 0}, {0, 0, 0}},
      {"1Ah right after a value", "2\r\n4" + end + "5 6 7 8", 2, {4, 0}, {0, 0}},
      {"1Ah in front of the count", end + "3\r\n1 2 3 4 5 6", 0, {}, {}},
      {"1Ah right after the count", "2" + end + "\r\n1 2 3 4", 2, {0, 0}, {0, 0}},
      {"1Ah in the rest of the count line", "2 abc" + end + "\r\n1 2 3 4", 2, {0, 0}, {0, 0}},
      {"count low 16 bits", "65539\r\n1 2 3 4 5 6 7", 3, {1, 2, 3}, {4, 5, 6}},
      {"negative low 16 bits", "40000\r\n1 2", -25536, {}, {}},
      {"-2147483648 is N = 0", "-2147483648\r\n1 2", 0, {}, {}},
      {"2147483647 is N = -1", "2147483647\r\n1 2", -1, {}, {}},
      {"34-character count: 32 count, the rest is skipped",
       Repeat('0', 31) + "2" + "12\r\n5 6 7 8", 2, {5, 6}, {7, 8}},
      {"70 characters are split after 64", "1\r\n0." + Repeat('0', 62) + "123456", 1, {0}, {123456}},
      {"64 characters are one token", "1\r\n" + Repeat('0', 58) + "123456 7", 1, {123456}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataRead data = Read(c.bytes);
    EXPECT_EQ(data.code, 0);
    EXPECT_EQ(data.n, c.n);
    ASSERT_EQ(data.y.size(), c.y.size());
    ASSERT_EQ(data.x.size(), c.x.size());
    for (std::size_t i = 0; i < c.y.size(); ++i) EXPECT_REAL(ExactReal(c.y[i]), data.y[i]) << " Y" << i + 1;
    for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_REAL(ExactReal(c.x[i]), data.x[i]) << " X" << i + 1;
  }
}

TEST_F(ReaderTest, FirstInvalidValueStopsTheStatementWith106) {
  const DataRead data = Read("3\r\n1 2,5 3 4 5 6");
  EXPECT_EQ(data.code, InvalidNumber);
  ASSERT_EQ(data.y.size(), 2u);
  EXPECT_REAL(ExactReal(1), data.y[0]);
  EXPECT_REAL(RealZero, data.y[1]);
  EXPECT_TRUE(data.x.empty());
}

TEST_F(ReaderTest, EndOfDataMarkIsNeverConsumed) {
  Open("1 2" + std::string(1, static_cast<char>(EndMark)) + "3 4");
  EXPECT_EQ(ReadInteger(stream_), 1);
  EXPECT_REAL(ExactReal(2), ReadReal(stream_));
  for (int again = 0; again < 3; ++again) {
    EXPECT_REAL(RealZero, ReadReal(stream_));
    EXPECT_EQ(ReadInteger(stream_), 0);
    SkipToNextLine(stream_);
    EXPECT_EQ(PendingIoError, 0);
    ASSERT_LT(stream_.cursor, stream_.fill);
    EXPECT_EQ(stream_.buffer[stream_.cursor], EndMark);
  }
}

// ---------------------------------------------------------------------------------------
// The token scan: the text of every token and the file offset where it starts.

TEST_F(ReaderTest, ScanGivesEachTokenWithItsStart) {
  const std::string end(1, static_cast<char>(EndMark));
  using namespace std::string_literals;
  struct Expected {
    std::string text;  // empty: no token left
    std::uint64_t start;
    // Its scan needed a refill (to see what ends it), so it is in the caller's room.
    bool copied;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::vector<Expected> tokens;
  };
  const std::string run70 = Repeat('7', 64) + "abcdef";
  const Case cases[] = {
      {"at the file's start", "12 x", ValueTokenLimit, {{"12", 0, false}, {"x", 3, true}, {"", 4, false}}},
      {"after separators", "\r\n \t\0-5"s, ValueTokenLimit, {{"-5", 5, true}, {"", 7, false}}},
      {"across a refill", Repeat(' ', 125) + "1234567 89", ValueTokenLimit,
       {{"1234567", 125, true}, {"89", 133, true}, {"", 135, false}}},
      {"ending with the file at a block's end", Repeat(' ', 120) + "12345678", ValueTokenLimit,
       {{"12345678", 120, true}, {"", 128, false}}},
      {"a run of 70 split after 64", "	" + run70 + " 1", ValueTokenLimit,
       {{Repeat('7', 64), 1, false}, {"abcdef", 65, false}, {"1", 72, true}, {"", 73, false}}},
      {"the split across a refill", Repeat(' ', 100) + run70, ValueTokenLimit,
       {{Repeat('7', 64), 100, true}, {"abcdef", 164, true}, {"", 170, false}}},
      {"a count token of 34 characters", Repeat('0', 34), CountTokenLimit,
       {{Repeat('0', 32), 0, false}, {"00", 32, true}, {"", 34, false}}},
      {"1Ah ends the data and stays", "5" + end + " 6", ValueTokenLimit,
       {{"5", 0, false}, {"", 1, false}, {"", 1, false}}},
      {"1Ah first in a fill", Repeat(' ', 128) + end + "9", ValueTokenLimit, {{"", 128, false}, {"", 128, false}}},
      {"empty file", "", ValueTokenLimit, {{"", 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.bytes);
    for (const Expected& want : c.tokens) {
      SCOPED_TRACE("token \"" + want.text + "\"");
      char room[ValueTokenLimit];
      const Token token = ScanToken(stream_, room, c.limit);
      EXPECT_EQ(std::string(token.chars, token.length), want.text);
      EXPECT_EQ(token.start, want.start);
      EXPECT_EQ(stream_.tokenStart, want.start);
      if (!want.text.empty()) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(token.chars);
        const bool inBuffer = in >= stream_.buffer && in + token.length <= stream_.buffer + stream_.fill;
        EXPECT_EQ(token.chars == room, want.copied);
        EXPECT_EQ(inBuffer, !want.copied);
      }
    }
    EXPECT_EQ(PendingIoError, 0);
  }
}

// The reads leave their token's start where a caller finds it, for a token they accept
// and for one they refuse.
TEST_F(ReaderTest, ReadsLeaveTheStartOfTheirToken) {
  // "2" at offset 3, "1.5" at 10, "-250e-1" at 125..131 across the first refill, 1Ah at 132.
  std::string bytes = "\r\n 2 pts\r\n1.5 ";
  bytes += Repeat(' ', 125 - bytes.size()) + "-250e-1" + std::string(1, static_cast<char>(EndMark));
  Open(bytes);
  EXPECT_EQ(ReadInteger(stream_), 2);
  EXPECT_EQ(stream_.tokenStart, 3u);
  SkipToNextLine(stream_);
  EXPECT_REAL(ExactReal(3, -1), ReadReal(stream_));
  EXPECT_EQ(stream_.tokenStart, 10u);
  EXPECT_REAL(ExactReal(-25), ReadReal(stream_));
  EXPECT_EQ(stream_.tokenStart, 125u);
  EXPECT_REAL(RealZero, ReadReal(stream_));
  EXPECT_EQ(stream_.tokenStart, 132u) << "no token left: where the 1Ah stands";
  EXPECT_EQ(PendingIoError, 0);

  Open("1\r\n  1,5");
  EXPECT_EQ(ReadInteger(stream_), 1);
  EXPECT_EQ(stream_.tokenStart, 0u);
  SkipToNextLine(stream_);
  EXPECT_REAL(RealZero, ReadReal(stream_));
  EXPECT_EQ(PendingIoError, InvalidNumber);
  EXPECT_EQ(stream_.tokenStart, 5u);
}

// ---------------------------------------------------------------------------------------
// The 128-byte blocks.

TEST_F(ReaderTest, CrLfSplitByTheBlockBoundaryIsOneLineEnd) {
  // CR is byte 128 of the file and LF byte 129: the skip takes the LF from the next fill.
  Open("2" + Repeat(' ', 126) + "\r\n" + "7 8 9 10");
  EXPECT_EQ(ReadInteger(stream_), 2);
  SkipToNextLine(stream_);
  ASSERT_EQ(stream_.fill, 9);
  EXPECT_EQ(stream_.cursor, 1) << "the LF right after the CR belongs to the line end";

  // A CR as byte 128 followed by another byte: that byte stays for the next read.
  Open("2" + Repeat(' ', 126) + "\r" + "7 8 9 10");
  EXPECT_EQ(ReadInteger(stream_), 2);
  SkipToNextLine(stream_);
  ASSERT_EQ(stream_.fill, 8);
  EXPECT_EQ(stream_.cursor, 0);
  EXPECT_REAL(ExactReal(7), ReadReal(stream_));
}

TEST_F(ReaderTest, TokensSpanningTwoBlocks) {
  // "1234567.25" at offsets 123..132, "-3.5e$3" at 250..256 (the third block starts at
  // offset 256, so its last character comes from the next fill).
  std::string bytes = "1\r\n" + Repeat(' ', 120) + "1234567.25";
  bytes += Repeat('\t', 250 - bytes.size()) + "-3.5e$3";
  const DataRead data = Read(bytes);
  EXPECT_EQ(data.code, 0);
  ASSERT_EQ(data.n, 1);
  EXPECT_REAL(ExactReal(4938269, -2), data.y[0]);
  EXPECT_REAL(ExactReal(-3500), data.x[0]);
}

TEST_F(ReaderTest, EndOfDataMarkAsFirstByteOfAFill) {
  Open("2\r\n" + Repeat(' ', 124) + "4" + std::string(1, static_cast<char>(EndMark)) + "5 6 7");
  const DataRead data = ReadData(stream_);
  EXPECT_EQ(data.code, 0);
  ASSERT_EQ(data.n, 2);
  EXPECT_REAL(ExactReal(4), data.y[0]);
  EXPECT_REAL(RealZero, data.y[1]);
  EXPECT_REAL(RealZero, data.x[0]);
  EXPECT_REAL(RealZero, data.x[1]);
  EXPECT_EQ(stream_.cursor, 0);
  EXPECT_EQ(stream_.buffer[0], EndMark);
}

TEST_F(ReaderTest, ALimitLengthTokenEndingTheBlockDoesNotRefill) {
  // 64 token characters fill bytes 64..127; the byte after them is not looked at.
  Open("1\r\n" + Repeat(' ', 61) + Repeat('0', 58) + "1234567 ");
  EXPECT_EQ(ReadInteger(stream_), 1);
  SkipToNextLine(stream_);
  EXPECT_REAL(ExactReal(123456), ReadReal(stream_));
  EXPECT_EQ(stream_.fill, 128);
  EXPECT_EQ(stream_.cursor, 128);
  EXPECT_REAL(ExactReal(7), ReadReal(stream_));  // the 65th character starts the next token
}

TEST_F(ReaderTest, ResultsDoNotDependOnWhereBlocksFall) {
  const std::string body =
      "+0003 ignored words\r\n0.1 1234567890123 -2.5E-1\r\n1e30\t.5 " + Repeat('0', 50) + "12.50\r\n";
  const Real y[] = {RealOf(125, 0xCCCCCCCCCD), ExactReal(1234567890124), ExactReal(-1, -2)};
  const Real x[] = {RealOf(228, 0xC9F2C9CD05), ExactReal(1, -1), ExactReal(25, -1)};
  const char padding[] = {' ', '\t', '\r', '\n', '\0', '\x01'};
  std::string lead;
  for (std::size_t pad = 0; pad <= 2 * StreamBufferSize + 10; ++pad) {
    SCOPED_TRACE("leading separators: " + std::to_string(pad));
    const DataRead data = Read(lead + body);
    lead += padding[pad % sizeof padding];
    EXPECT_EQ(data.code, 0);
    ASSERT_EQ(data.n, 3);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_REAL(y[i], data.y[i]);
      EXPECT_REAL(x[i], data.x[i]);
    }
  }
}

// A pipe whose read end the stream reads, so the test sees how many bytes each platform
// read takes out of it.
class PipeStream {
 public:
  PipeStream() {
    EXPECT_EQ(::pipe(fds_), 0);
    BindFile(stream, "pipe");
    stream.mode = StreamMode::Reading;
    stream.handle = fds_[0];
  }
  ~PipeStream() {
    if (fds_[0] >= 0) close(fds_[0]);
    CloseWriteEnd();
  }
  void Write(const std::string& bytes) {
    EXPECT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  // Bytes written and not yet taken by any read.
  int Waiting() const {
    int count = -1;
    EXPECT_EQ(ioctl(fds_[0], FIONREAD, &count), 0);
    return count;
  }
  TextStream stream{};

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(ReaderTest, OnePlatformReadOf128BytesPerBlock) {
  // 300 bytes: 6 in the first block, 123456 spanning the first two, 9 in the third.
  std::string bytes = "3\r\n5 6";
  bytes += Repeat(' ', 124 - bytes.size()) + "123456 7 8";
  bytes += Repeat(' ', 280 - bytes.size()) + "9";
  bytes += Repeat(' ', 300 - bytes.size());
  PipeStream pipe;
  pipe.Write(bytes);
  pipe.CloseWriteEnd();
  TextStream& stream = pipe.stream;

  EXPECT_EQ(ReadInteger(stream), 3);
  EXPECT_EQ(pipe.Waiting(), 300 - 128);
  SkipToNextLine(stream);
  EXPECT_REAL(ExactReal(5), ReadReal(stream));
  EXPECT_REAL(ExactReal(6), ReadReal(stream));
  EXPECT_EQ(pipe.Waiting(), 300 - 128) << "no read before a byte is needed";
  EXPECT_REAL(ExactReal(123456), ReadReal(stream));
  EXPECT_EQ(pipe.Waiting(), 300 - 256);
  EXPECT_REAL(ExactReal(7), ReadReal(stream));
  EXPECT_REAL(ExactReal(8), ReadReal(stream));
  EXPECT_EQ(pipe.Waiting(), 300 - 256);
  EXPECT_REAL(ExactReal(9), ReadReal(stream));
  EXPECT_EQ(pipe.Waiting(), 0);
  EXPECT_REAL(RealZero, ReadReal(stream));
  EXPECT_EQ(PendingIoError, 0);
}

// ---------------------------------------------------------------------------------------
// Failures.

// A stream on one end of a socket pair that delivers `bytes` and then fails its next
// read: the other end is closed with a byte of its own unread, which the host reports
// to this end as ECONNRESET once the bytes are taken.
class ResetSocketStream {
 public:
  explicit ResetSocketStream(const std::string& bytes) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fd_ = ends[0];
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(write(fd_, "x", 1), 1);
    close(ends[1]);
    BindFile(stream, "socket");
    stream.mode = StreamMode::Reading;
    stream.handle = fd_;
  }
  ~ResetSocketStream() { close(fd_); }
  TextStream stream{};

 private:
  int fd_ = -1;
};

TEST_F(ReaderTest, FailedReadIsTheEndOfTheFileForTheOperation) {
  // ECONNRESET, which the README's table maps to "anything else": 162.
  const std::uint16_t readError = OtherHostFailure;
  enum class Operation { Count, Value, Skip };
  struct Case {
    const char* name;
    std::string bytes;
    Operation operation;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"no token yet", " \t", Operation::Value, readError},
      {"a valid value cut off", "12", Operation::Value, readError},
      {"an invalid value cut off", "1e", Operation::Value, InvalidNumber},
      {"a valid count cut off", "-7", Operation::Count, readError},
      {"an invalid count cut off", "$", Operation::Count, InvalidNumber},
      {"a skip that finds no CR", "abc", Operation::Skip, readError},
      {"a skip that looks for the LF after its CR", "abc\r", Operation::Skip, readError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoError = 0;
    ResetSocketStream socket(c.bytes);
    switch (c.operation) {
      case Operation::Count:
        if (c.code == InvalidNumber) {
          EXPECT_EQ(ReadInteger(socket.stream), 0);
        } else {
          ReadInteger(socket.stream);
        }
        break;
      case Operation::Value:
        if (c.code == InvalidNumber) {
          EXPECT_REAL(RealZero, ReadReal(socket.stream));
        } else {
          ReadReal(socket.stream);
        }
        break;
      case Operation::Skip:
        SkipToNextLine(socket.stream);
        break;
    }
    EXPECT_EQ(PendingIoError, c.code);
    EXPECT_EQ(socket.stream.fill, 0) << "the failed read leaves the buffer empty";
    EXPECT_EQ(socket.stream.cursor, 0);

    // With the code pending nothing more is consumed.
    PipeStream pipe;
    pipe.Write("5 ");
    EXPECT_REAL(RealZero, ReadReal(pipe.stream));
    EXPECT_EQ(pipe.Waiting(), 2);
    EXPECT_EQ(PendingIoError, c.code);
  }
}

TEST_F(ReaderTest, PendingErrorMakesReadsDoNothing) {
  constexpr std::uint16_t SomePendingCode = 5;
  Open("7\r\n8 9");
  PendingIoError = SomePendingCode;
  EXPECT_EQ(ReadInteger(stream_), 0);
  SkipToNextLine(stream_);
  EXPECT_REAL(RealZero, ReadReal(stream_));
  EXPECT_EQ(PendingIoError, SomePendingCode);
  EXPECT_EQ(stream_.fill, 0) << "not even a platform read";
  PendingIoError = 0;
  EXPECT_EQ(ReadInteger(stream_), 7);
  SkipToNextLine(stream_);
  EXPECT_REAL(ExactReal(8), ReadReal(stream_));
}

TEST_F(ReaderTest, ReadsOnAStreamNotOpenForReadingRecord104) {
  TextStream bound{};
  BindFile(bound, path_.c_str());
  TextStream writing{};
  BindFile(writing, path_.c_str());
  writing.mode = StreamMode::Writing;
  for (TextStream* stream : {&bound, &writing}) {
    PendingIoError = 0;
    EXPECT_EQ(ReadInteger(*stream), 0);
    EXPECT_EQ(PendingIoError, NotOpenForInput);
    PendingIoError = 0;
    EXPECT_REAL(RealZero, ReadReal(*stream));
    EXPECT_EQ(PendingIoError, NotOpenForInput);
    PendingIoError = 0;
    SkipToNextLine(*stream);
    EXPECT_EQ(PendingIoError, NotOpenForInput);
  }
}

TEST_F(ReaderTest, FailedOpenRecordsTheCodeAndStaysClosed) {
  std::ofstream(path_) << "1\r\n";
  const std::string missing = dir_ + "/missing.txt";
  const std::string underAFile = path_ + "/data.txt";
  struct Case {
    const std::string& name;
    std::uint16_t code;
  };
  const Case cases[] = {{missing, 2}, {underAFile, 3}, {dir_, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingIoError = 0;
    TextStream stream{};
    BindFile(stream, c.name.c_str());
    OpenForReading(stream);
    EXPECT_EQ(PendingIoError, c.code);
    EXPECT_EQ(stream.mode, StreamMode::Closed);
  }
}

}  // namespace
