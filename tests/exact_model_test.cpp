// The tests' exact model checked once against values worked out by hand: the layout's
// bytes of particular values, the rounding at a half, at the ends of the range and of
// 1/3, the addition procedure's truncation, the faults, the powers of ten (the large
// ones computed apart with Python's fractions) and the four-point example's slope.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "exact_model.h"

namespace {

using model::Bytes;
using model::Outcome;

using model::Hex;
// Rows that end in a fault and rows that end in a value share one expected-text column. A fault
// carries the all-zero value, so printing the bytes alone would make an overflow look like a true
// zero. The using-declaration above must stay: Bytes is an alias of std::array, so
// argument-dependent lookup would not find model::Hex.
std::string Hex(const Outcome& o) { return o.code == 0 ? Hex(o.value) : "fault " + std::to_string(o.code); }

// An exact rational, so n may lie outside the format's range: the tables need 2^127 and 2^-169,
// which PowerOfTwo cannot encode.
mpq_class Two(long n) { return model::TimesPowerOfTwo(1, n); }

// Worked through for 10 = 1.25 * 2^3: byte 0 is 129 + 3 = 132 = 84h, and the fraction 0.25 is
// fraction bit 37, which is bit 5 of byte 5, giving 20h.
TEST(ExactModel, LayoutOfParticularValues) {
  const struct {
    const char* what;
    Bytes value;
    const char* bytes;
  } cases[] = {
      {"1", model::Exactly(1), "810000000000"},
      {"2", model::Exactly(2), "820000000000"},
      {"0.5", model::Exactly(1, -1), "800000000000"},
      {"-1", model::Exactly(-1), "810000000080"},
      {"-32768", model::Exactly(-32768), "900000000080"},
      {"10 = 1.25 * 2^3", model::Exactly(10), "840000000020"},
      {"largest", model::Largest, "FFFFFFFFFF7F"},
      {"smallest", model::Smallest, "010000000000"},
      {"2^-128", model::PowerOfTwo(-128), "010000000000"},
      {"1.5 * 2^126", model::Pattern(255, 0xC000000000), "FF0000000040"},
      {"0", model::Exactly(0), "000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.value), c.bytes) << c.what;
}

TEST(ExactModel, ExactValues) {
  EXPECT_EQ(model::ValueOf(model::Largest), (2 - Two(-39)) * Two(126));
  EXPECT_EQ(model::ValueOf(model::Smallest), Two(-128));
  // GMP compares rationals correctly when both are in lowest terms, and this constructor does not
  // reduce, so the pair must be written already reduced.
  EXPECT_EQ(model::ValueOf(model::Exactly(-3, -2)), mpq_class(-3, 4));
  // A zero is zero whatever its other bytes.
  EXPECT_EQ(model::ValueOf(Bytes{0, 0x12, 0x34, 0x56, 0x78, 0xFF}), 0);
  // 1.8999999999996362 and 0.33333333333348492 as printed beside their patterns.
  EXPECT_NEAR(model::ValueOf(model::Pattern(129, 0xF333333333)).get_d(), 1.8999999999996362, 1e-16);
  // The tolerance is below the spacing of doubles near 1/3, about 5.6e-17, so the two doubles must
  // be equal. A 40-bit significand converts to double without loss.
  EXPECT_NEAR(model::ValueOf(model::Pattern(127, 0xAAAAAAAAAB)).get_d(), 0.33333333333348492, 1e-17);
  // One unit in the last place is 2^87 here, about 1.5e26, so the tolerance still tells
  // neighbouring values apart.
  EXPECT_NEAR(model::ValueOf(model::Largest).get_d(), 1.7014118346031e38, 1e25);
  EXPECT_NEAR(model::ValueOf(model::Smallest).get_d(), 2.9387358770557e-39, 1e-51);
}

// The last unit of the largest value is 2^87: adding 2^85 is a quarter unit and rounds back,
// adding 2^86 is a half and carries to 2^127, an overflow. The range is tested after rounding:
// 2^-128 - 2^-169 starts with exponent byte 0, but its exact half carries it up to byte 1, so it
// survives.
TEST(ExactModel, RoundingToNearestHalvesAwayFromZero) {
  const struct {
    const char* what;
    mpq_class value;
    const char* outcome;
  } cases[] = {
      {"1 + 2^-40, a half", 1 + Two(-40), "810100000000"},
      {"-(1 + 2^-40)", -(1 + Two(-40)), "810100000080"},
      {"1 + 2^-41", 1 + Two(-41), "810000000000"},
      {"1 + 2^-40 + 2^-80", 1 + Two(-40) + Two(-80), "810100000000"},
      {"1/3", mpq_class(1, 3), "7FABAAAAAA2A"},
      {"1.9", mpq_class(19, 10), "813333333373"},
      {"2 - 2^-41 carries into the exponent", 2 - Two(-41), "820000000000"},
      {"largest + 2^85", model::ValueOf(model::Largest) + Two(85), "FFFFFFFFFF7F"},
      {"largest + 2^86", model::ValueOf(model::Largest) + Two(86), "fault 205"},
      {"2^127", Two(127), "fault 205"},
      {"2^-128 - 2^-169 rounds up to the smallest", Two(-128) - Two(-169), "010000000000"},
      {"2^-129 is below the smallest", Two(-129), "000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(model::Nearest(c.value)), c.outcome) << c.what;
}

TEST(ExactModel, Operations) {
  const Bytes one = model::Exactly(1);
  const Bytes three = model::Exactly(3);
  const Bytes five = model::Exactly(5);
  const Bytes onePlusUnit = model::Pattern(129, 0x8000000001);          // 1 + 2^-39
  // Shifted 40 places into the 48-bit window, this operand becomes 128 and its tiny part is lost.
  // The difference is 2^47 + 128, adding the half unit 128 gives 2^47 + 256, and the result is 1 +
  // 2^-39. The exact difference lies just under the half and rounds to 1.
  const Bytes halfUnitPlusTiny = model::Pattern(129 - 40, 0x8000000001);  // 2^-40 + 2^-79
  // In the row that reaches exponent 0, the larger operand has exponent byte 2 and the window
  // difference is 2^45. Normalising to 2^47 takes two shifts, and the second brings the exponent
  // to 0, so the result is zero.
  const struct {
    const char* what;
    Outcome outcome;
    const char* expected;
  } cases[] = {
      {"1 + 2^-40", model::Sum(one, model::PowerOfTwo(-40)), "810100000000"},
      {"1 + 2^-41", model::Sum(one, model::PowerOfTwo(-41)), "810000000000"},
      {"(1 + 2^-39) - (2^-40 + 2^-79): the truncation leaves one unit more",
       model::Difference(onePlusUnit, halfUnitPlusTiny), "810100000000"},
      {"the same, exactly rounded", model::RoundedSum(onePlusUnit, model::Negated(halfUnitPlusTiny)), "810000000000"},
      {"largest + 2^86", model::Sum(model::Largest, model::PowerOfTwo(86)), "fault 205"},
      {"largest + 2^85", model::Sum(model::Largest, model::PowerOfTwo(85)), "FFFFFFFFFF7F"},
      {"1 - (2^-41 + 2^-80): 41 places apart, 1 stays", model::Difference(one, model::Pattern(129 - 41, 0x8000000001)),
       "810000000000"},
      {"the same, exactly rounded", model::RoundedSum(one, model::Negated(model::Pattern(129 - 41, 0x8000000001))),
       "80FFFFFFFF7F"},
      {"5 - 5", model::Difference(five, five), "000000000000"},
      {"2^-127 - 1.5 * 2^-128 reaches exponent 0", model::Difference(model::PowerOfTwo(-127), model::Pattern(1, 0xC000000000)),
       "000000000000"},
      {"2^64 * 2^63", model::Product(model::PowerOfTwo(64), model::PowerOfTwo(63)), "fault 205"},
      {"2^64 * 2^62", model::Product(model::PowerOfTwo(64), model::PowerOfTwo(62)), "FF0000000000"},
      {"2^-64 * 2^-64", model::Product(model::PowerOfTwo(-64), model::PowerOfTwo(-64)), "010000000000"},
      {"2^-64 * 2^-65", model::Product(model::PowerOfTwo(-64), model::PowerOfTwo(-65)), "000000000000"},
      {"-3 * 5", model::Product(model::Negated(three), five), "8400000000F0"},
      {"1 / 3", model::Quotient(one, three), "7FABAAAAAA2A"},
      {"0 / 0", model::Quotient(model::AllZero, model::AllZero), "fault 200"},
      {"5 / 0", model::Quotient(five, model::AllZero), "fault 200"},
      {"0 / 5", model::Quotient(model::AllZero, five), "000000000000"},
      // b of the four-point example: NumB / Det = 38 / 20, exponent 129, F333333333h.
      {"38 / 20", model::Quotient(model::Exactly(38), model::Exactly(20)), "813333333373"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.outcome), c.expected) << c.what;
}

// 10^n is 5^n * 2^n, so it is exact while 5^n fits in 40 bits: 5^17 = 762939453125 is below 2^40 =
// 1099511627776, and 5^18 is not.
TEST(ExactModel, PowersOfTen) {
  // Up to 10^16 every power is exact.
  for (int n = 0; n <= 16; ++n) EXPECT_EQ(model::ValueOf(model::ScalePower(n)), model::PowerOfTen(n)) << n;
  // 10^20 .. 10^36 rounded to 40 bits, worked out apart with Python's fractions.
  const struct {
    int n;
    int exponent;
    std::uint64_t significand;
  } table[] = {{20, 0xC3, 0xAD78EBC5AC}, {24, 0xD0, 0xD3C21BCECD}, {28, 0xDE, 0x813F3978F9},
               {32, 0xEB, 0x9DC5ADA82B}, {36, 0xF8, 0xC097CE7BC9}};
  for (const auto& t : table) EXPECT_EQ(Hex(model::ScalePower(t.n)), Hex(model::Pattern(t.exponent, t.significand))) << t.n;
  // 10^17 is 10^16 times ten, exact; 10^38 is 10^36 times ten twice, each product rounded.
  EXPECT_EQ(model::ValueOf(model::ScalePower(17)), model::PowerOfTen(17));
  const Bytes ten = model::Exactly(10);
  EXPECT_EQ(Hex(model::ScalePower(38)),
            Hex(model::Product(model::Product(model::Pattern(0xF8, 0xC097CE7BC9), ten).value, ten)));
  // The limit on k gives this fault. Without it, ScalePower(39) would overflow on its last product
  // and pass on the all-zero value, and the scaling would return zero with no fault.
  EXPECT_EQ(Hex(model::Scale(model::Exactly(1), 39)), "fault 205");
  // Here k is allowed and 10^38 fits, so the fault comes from the product: 2 * 10^38 exceeds
  // 2^127, about 1.7 * 10^38.
  EXPECT_EQ(Hex(model::Scale(model::Exactly(2), 38)), "fault 205");
  // A negative k divides by the exact 10, which gives exactly 0.5; a tenth has no finite binary
  // form.
  EXPECT_EQ(Hex(model::Scale(model::Exactly(5), -1)), Hex(model::Exactly(1, -1)));
}

}  // namespace
