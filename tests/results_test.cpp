// The results table's rendering, decoded independently: each row's bytes cell is read
// back to six bytes by hand and decoded by the tests' exact model, the value cell must
// read back, as a double, to exactly that value, and no decimal with fewer significant
// digits may read back to the same double.  Tables of the longest texts must fit whole.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "exact_model.h"
#include "fit.h"
#include "real_hex.h"
#include "results.h"

namespace {

const char* const Names[] = {"a", "b", "SumR2", "So2", "Sa2", "Sb2"};

// The text's lines, each without its CR LF; a line without one fails.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "a line without CR LF: \"" << text << "\"";
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    cells.push_back(line.substr(start, comma - start));
  }
  cells.push_back(line.substr(start));
  return cells;
}

// "XX XX XX XX XX XX", upper-case hexadecimal, byte 0 first.
bool DecodeBytes(const std::string& cell, model::Bytes& bytes) {
  if (cell.size() != 17) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1); };
  for (std::size_t i = 0; i < 6; ++i) {
    const int high = digit(cell[3 * i]);
    const int low = digit(cell[3 * i + 1]);
    if (high < 0 || low < 0 || (i < 5 && cell[3 * i + 2] != ' ')) return false;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

double ReadDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// floor(log10(x)) for x > 0.
long DecimalExponent(const mpq_class& x) {
  long e = 0;
  while (x >= model::PowerOfTen(e + 1)) ++e;
  while (x < model::PowerOfTen(e)) --e;
  return e;
}

// A decimal of `digits` significant digits that reads back to `target`, as its digits
// and the power of ten of the last one; none when `found` is false.  The two such
// decimals next to x > 0 (below and above it) are the only candidates, since the
// decimals that read back to a double form an interval around it.
struct Decimal {
  bool found;
  mpz_class digits;
  long unit;
};
Decimal ReadingBack(const mpq_class& x, int digits, double target) {
  const long unit = DecimalExponent(x) - (digits - 1);
  const mpq_class scaled = x / model::PowerOfTen(unit);
  mpz_class below;
  mpz_fdiv_q(below.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  for (const mpz_class& candidate : {below, mpz_class(below + 1)}) {
    if (ReadDouble(candidate.get_str() + "e" + std::to_string(unit)) == target) return {true, candidate, unit};
  }
  return {false, 0, 0};
}

// The length of the shortest text that reads back to `target` (the double of x > 0,
// negated when `negative`): the decimal of the fewest significant digits that does, in
// the shorter of the fixed form and the scientific form ("d.ddde+XX", at least two
// exponent digits).
std::size_t ShortestLength(bool negative, const mpq_class& x, double target) {
  constexpr int MostDigits = 17;  // every double reads back from 17
  Decimal shortest{false, 0, 0};
  int p = 1;
  for (; p <= MostDigits && !shortest.found; ++p) shortest = ReadingBack(x, p, target);
  --p;
  if (!shortest.found) {
    ADD_FAILURE() << "no decimal of 17 digits reads back";
    return 0;
  }
  // The decimal exponent of the decimal itself (it may be a power of ten above x).
  const long e = static_cast<long>(shortest.digits.get_str().size()) - 1 + shortest.unit;
  const std::size_t sign = negative ? 1 : 0;
  const std::size_t digits = static_cast<std::size_t>(p);
  const std::size_t exponentDigits = std::max<std::size_t>(2, std::to_string(e < 0 ? -e : e).size());
  const std::size_t scientific = sign + digits + (digits > 1 ? 1 : 0) + 2 + exponentDigits;
  std::size_t fixed;
  if (e >= p - 1) {
    fixed = sign + static_cast<std::size_t>(e + 1);  // the integer digits alone
  } else if (e >= 0) {
    fixed = sign + digits + 1;  // a point among the digits
  } else {
    fixed = sign + 2 + static_cast<std::size_t>(-e - 1) + digits;  // "0." and zeros first
  }
  return std::min(fixed, scientific);
}

// Checks one value row against the Real it was rendered from.
void CheckRow(const std::string& line, const char* name, Real rendered) {
  SCOPED_TRACE(line);
  const std::vector<std::string> cells = Cells(line);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0], name);
  model::Bytes bytes{};
  ASSERT_TRUE(DecodeBytes(cells[2], bytes)) << "bytes cell \"" << cells[2] << "\"";
  EXPECT_EQ(model::Show(bytes), model::Show(BytesOf(rendered)));

  const mpq_class exact = model::ValueOf(bytes);
  const std::string& value = cells[1];
  EXPECT_LE(value.size(), LongestValueText);
  const double read = ReadDouble(value);
  EXPECT_EQ(mpq_class(read), exact) << "\"" << value << "\" does not read back to " << exact.get_str();
  if (exact == 0) {
    EXPECT_EQ(value, "0");  // a zero, whatever its sign bit, is the double +0
    return;
  }
  EXPECT_EQ(value.size(), ShortestLength(exact < 0, abs(exact), std::abs(read))) << "not the shortest text";
}

// The table of a run with count n and the values a, b, SumR2, So2, Sa2, Sb2.
ResultTable TableOf(Integer n, const Real (&values)[6]) {
  const Coefficients fit{RealZero, RealZero, RealZero, RealZero, RealZero, RealZero, RealZero, values[0], values[1]};
  const Variances scatter{values[2], values[3], values[4], values[5]};
  return FormatResultTable(n, fit, scatter);
}

void CheckTable(Integer n, const Real (&values)[6]) {
  const ResultTable table = TableOf(n, values);
  ASSERT_LE(table.length, ResultTableCapacity);
  const std::vector<std::string> lines = Lines(table.view());
  ASSERT_EQ(lines.size(), 8u) << table.view();
  EXPECT_EQ(lines[0], "quantity,value,bytes");
  EXPECT_EQ(lines[1], "N," + std::to_string(n) + ",");
  for (int row = 0; row < 6; ++row) CheckRow(lines[static_cast<std::size_t>(row + 2)], Names[row], values[row]);
}

TEST(ResultTable, FourPointExample) {
  // a = 1, b = 38/20, and the variances, as printed for X = 1..4, Y = 3, 5, 6, 9.
  const Real values[6] = {ExactReal(1),           RealOf(129, 0xF333333333), RealOf(128, 0xB333333331),
                          RealOf(127, 0xB333333331), RealOf(128, 0x8666666665), RealOf(125, 0x8F5C28F5C1)};
  CheckTable(4, values);
  // The value cells as the shortest round trips of these doubles.
  const ResultTable table = TableOf(4, values);
  EXPECT_NE(table.view().find("a,1,81 00 00 00 00 00\r\n"), std::string_view::npos) << table.view();
}

TEST(ResultTable, EndsOfTheRangeSignsAndZeros) {
  const Real largest = ToReal(model::Largest);
  const Real smallest = ToReal(model::Smallest);
  const Real negativeZero = ToReal(model::Bytes{0, 0x12, 0x34, 0x56, 0x78, 0x9A});
  const Real values[6] = {largest, ToReal(model::Negated(model::Largest)), smallest, ToReal(model::Negated(model::Smallest)),
                          RealZero, negativeZero};
  CheckTable(-32768, values);  // the longest count
  CheckTable(32767, values);
  CheckTable(0, values);
}

// Random Reals of every size: most need 16 or 17 digits, and the longest texts of all
// (a sign, 17 digits and a two-digit exponent) must fit.
TEST(ResultTable, RandomValuesReadBackShortest) {
  std::mt19937_64 random(0x5EED7AB1E);
  for (int table = 0; table < 2000 && !HasFatalFailure(); ++table) {
    Real values[6];
    for (Real& value : values) {
      const int exponent = static_cast<int>(random() % 255) + 1;
      value = ToReal(model::Encode((random() & 1) != 0, exponent, model::LeadingBit | (random() & (model::LeadingBit - 1))));
    }
    CheckTable(static_cast<Integer>(-32768 + static_cast<int>(random() % 65536)), values);
  }
}

}  // namespace
