// The fit through its pure core: the bit patterns worked out for small point sets, and
// one table row for every place at which data can make the fit fault, each checked as
// {code, location}; then the program-wide wrappers, which copy the results out and stop
// the run on a fault.
//
// Expected values are exact: integers and short binary fractions, assembled from the
// layout by the tests' exact model (ExactReal, RealOf), and the printed bit patterns of
// the four-point example.  Expected locations are the numbers of the README's table, written out, so a
// location that moves in fit.cpp or changes in locations.h fails its row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fit.h"
#include "real.h"
#include "real_hex.h"

namespace {

constexpr RunCode DivisionByZero = 200;
constexpr RunCode Overflow = 205;

Real Int(std::int64_t n) { return ExactReal(n); }
// m * 2^k, exactly.
Real Bin(std::int64_t m, int k) { return ExactReal(m, k); }

// Points (X[i], Y[i]) indexed from 1, as the fit reads them; n may differ from the
// number of points given (a negative count reads none).
struct Points {
  Integer n;
  Real x[MaxPoints + 1]{};
  Real y[MaxPoints + 1]{};
};

Points MakePoints(const std::vector<Real>& xs, const std::vector<Real>& ys) {
  EXPECT_EQ(xs.size(), ys.size());
  Points points{static_cast<Integer>(xs.size())};
  for (std::size_t i = 0; i < xs.size(); ++i) {
    points.x[i + 1] = xs[i];
    points.y[i + 1] = ys[i];
  }
  return points;
}

// ---------------------------------------------------------------------------------------
// Values.

struct ValueCase {
  const char* name;
  std::vector<Real> xs, ys;
  Coefficients coefficients;
  Variances variances;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class FitValues : public testing::TestWithParam<ValueCase> {};

TEST_P(FitValues, EveryQuantityBitForBit) {
  const ValueCase& c = GetParam();
  const Points points = MakePoints(c.xs, c.ys);
  const CoefficientsResult first = ComputeCoefficients(points.n, points.x, points.y);
  ASSERT_EQ(first.fault.code, 0) << "at " << Where(first.fault.at);
  const Coefficients& want = c.coefficients;
  const Coefficients& got = first.values;
  EXPECT_REAL(want.SumX, got.SumX);
  EXPECT_REAL(want.SumX2, got.SumX2);
  EXPECT_REAL(want.SumY, got.SumY);
  EXPECT_REAL(want.SumXY, got.SumXY);
  EXPECT_REAL(want.Det, got.Det);
  EXPECT_REAL(want.NumA, got.NumA);
  EXPECT_REAL(want.NumB, got.NumB);
  EXPECT_REAL(want.a, got.a);
  EXPECT_REAL(want.b, got.b);

  const VariancesResult second = ComputeVariances(points.n, points.x, points.y, got);
  ASSERT_EQ(second.fault.code, 0) << "at " << Where(second.fault.at);
  EXPECT_REAL(c.variances.SumR2, second.values.SumR2);
  EXPECT_REAL(c.variances.So2, second.values.So2);
  EXPECT_REAL(c.variances.Sa2, second.values.Sa2);
  EXPECT_REAL(c.variances.Sb2, second.values.Sb2);
}

const Real Zero = Real{0};

// The four-point example and its reversed Y: the last bits of b and of every variance
// depend on the order of the operations, and the two differ in the last place.  Zero
// slope: NumB is zero, so b is the all-zero pattern.  Points on an exact line: every
// residual is exactly zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitValues,
    testing::Values(
        ValueCase{"FourPoints",
                  {Int(1), Int(2), Int(3), Int(4)},
                  {Int(3), Int(5), Int(6), Int(9)},
                  {Int(10), Int(30), Int(23), Int(67), Int(20), Int(20), Int(38), Int(1), RealOf(129, 0xF333333333)},
                  {RealOf(128, 0xB333333331), RealOf(127, 0xB333333331), RealOf(128, 0x8666666665),
                   RealOf(125, 0x8F5C28F5C1)}},
        ValueCase{"FourPointsReversedY",
                  {Int(1), Int(2), Int(3), Int(4)},
                  {Int(9), Int(6), Int(5), Int(3)},
                  {Int(10), Int(30), Int(23), Int(48), Int(20), Int(210), Int(-38), Bin(21, -1),
                   RealOf(129, 0xF333333333, true)},
                  {RealOf(128, 0xB333333332), RealOf(127, 0xB333333332), RealOf(128, 0x8666666666),
                   RealOf(125, 0x8F5C28F5C2)}},
        // 3*14 - 6^2 = 6; 3*14 - 6*6 = 6; 3*6 - 6*3 = 0.
        ValueCase{"ZeroSlope",
                  {Int(1), Int(2), Int(3)},
                  {Int(1), Int(1), Int(1)},
                  {Int(6), Int(14), Int(3), Int(6), Int(6), Int(6), Zero, Int(1), Zero},
                  {Zero, Zero, Zero, Zero}},
        // 12*14 - 6*28 = 0; 3*28 - 6*12 = 12.
        ValueCase{"PointsOnAnExactLine",
                  {Int(1), Int(2), Int(3)},
                  {Int(2), Int(4), Int(6)},
                  {Int(6), Int(14), Int(12), Int(28), Int(6), Zero, Int(12), Zero, Int(2)},
                  {Zero, Zero, Zero, Zero}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Faults: one row per location that data can reach.
//
// In each row every operation before the faulting one is exact (the values are small
// integers times powers of two), so the row's comment gives the quantities the fit forms
// on the way, with U = 2^127, the first magnitude out of range.  Where both operands of
// a difference overflow, the row also fixes which of the two is formed first.
//
// Locations no data can reach, and so without a row:
//  - 0153, 01C3, 01D3 (the determinant's difference N*SumX2 - SumX^2): both terms are
//    sums and products of squares and N >= 0, so never negative, and the difference of
//    two non-negative Reals is at most the larger in magnitude: never an overflow.
//  - 01C1, 01C2, 01D1, 01D2 (the determinant formed anew for Sa2 and Sb2): the same
//    operations on the same values as 0151 and 0152, which succeeded before a variance
//    was computed.
//  - Code 200 at 0191, 01C5, 01D5: their divisor is Det, by which 0181 already divided
//    without a fault.  Code 205 at 01B1: dividing by N - 2 >= 1 cannot make SumR2 larger.

enum class Stage { Coefficients, Variances };

struct FaultCase {
  const char* name;
  Integer n;  // the count; for every count >= 0 it is the number of points given
  std::vector<Real> xs, ys;
  Stage stage;  // the stage that faults; the one before it must not
  RunCode code;
  std::uint16_t offset;  // segment 0000
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name << " (" << c.code << " at " << Where({0, c.offset}) << ")";
}

class FitFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FitFaults, FirstFaultAndItsLocation) {
  const FaultCase& c = GetParam();
  Points points = MakePoints(c.xs, c.ys);
  points.n = c.n;
  const CoefficientsResult first = ComputeCoefficients(points.n, points.x, points.y);
  Fault fault = first.fault;
  if (c.stage == Stage::Variances) {
    ASSERT_EQ(first.fault.code, 0) << "the coefficients faulted at " << Where(first.fault.at);
    fault = ComputeVariances(points.n, points.x, points.y, first.values).fault;
  }
  EXPECT_EQ(fault.code, c.code);
  EXPECT_EQ(Where(fault.at), Where({0, c.offset}));
}

Integer Count(std::size_t points) { return static_cast<Integer>(points); }

// Rows of points for a count that equals their number.
FaultCase Row(const char* name, std::vector<Real> xs, std::vector<Real> ys, Stage stage, RunCode code,
              std::uint16_t offset) {
  const Integer n = Count(xs.size());
  return {name, n, std::move(xs), std::move(ys), stage, code, offset};
}

constexpr Stage First = Stage::Coefficients;
constexpr Stage Second = Stage::Variances;

INSTANTIATE_TEST_SUITE_P(
    Cases, FitFaults,
    testing::Values(
        // SumX: 2^126 + 2^126 = U.
        Row("SumXAdd", {Bin(1, 126), Bin(1, 126)}, {Int(1), Int(2)}, First, Overflow, 0x0111),
        // SumX = 2^64 + 1; (2^64)^2 = 2^128.
        Row("SumX2Square", {Int(1), Bin(1, 64)}, {Int(1), Int(2)}, First, Overflow, 0x0121),
        // SumX = 2^64; the squares are 2^126 each, their sum U.
        Row("SumX2Add", {Bin(1, 63), Bin(1, 63)}, {Int(1), Int(2)}, First, Overflow, 0x0122),
        // SumY: 2^126 + 2^126 = U.
        Row("SumYAdd", {Int(1), Int(2)}, {Bin(1, 126), Bin(1, 126)}, First, Overflow, 0x0131),
        // SumX2 = 2^126 + 1, SumY = 2^64 + 1; 2^63 * 2^64 = U.
        Row("SumXYProduct", {Bin(1, 63), Int(1)}, {Bin(1, 64), Int(1)}, First, Overflow, 0x0141),
        // SumX2 = 2^125, SumY = 2^65; the products are 2^126 each, their sum U.
        Row("SumXYAdd", {Bin(1, 62), Bin(1, 62)}, {Bin(1, 64), Bin(1, 64)}, First, Overflow, 0x0142),
        // SumX = 3*2^62, SumX2 = 18*2^122 < U; SumX^2 = 9*2^124 = 1.125 U (formed before
        // N*SumX2, which would overflow too).
        Row("DetSquare", {Bin(3, 61), Bin(3, 61)}, {Int(1), Int(2)}, First, Overflow, 0x0151),
        // SumX = 0, SumX2 = 18*2^122; N*SumX2 = 36*2^122 = 1.125 U.
        Row("DetProduct", {Bin(3, 61), Bin(-3, 61)}, {Int(1), Int(2)}, First, Overflow, 0x0152),
        // SumX = 2^40, SumX2 = 2^80, SumY = 2^47, SumXY = 2^87, Det = 2^80;
        // SumX*SumXY = U (formed before SumY*SumX2, which would be U too).
        Row("NumASecondProduct", {Bin(1, 40), Zero}, {Bin(1, 47), Zero}, First, Overflow, 0x0161),
        // SumX = 0, SumX2 = 2, SumY = 2^126, SumXY = 0, Det = 4; SumX*SumXY = 0;
        // SumY*SumX2 = U.
        Row("NumAFirstProduct", {Int(1), Int(-1)}, {Bin(1, 125), Bin(1, 125)}, First, Overflow, 0x0162),
        // SumX = 2, SumX2 = 4, SumY = 2^124, SumXY = -2^125, Det = 4; SumX*SumXY = -2^126,
        // SumY*SumX2 = 2^126, their difference U.
        Row("NumADifference", {Zero, Int(2)}, {Bin(1, 125), Bin(-1, 124)}, First, Overflow, 0x0163),
        // SumX = 3/2, SumX2 = 5/4, SumY = 3*2^125, SumXY = 2^126, Det = 1/4;
        // NumA = 15*2^123 - 12*2^123; SumX*SumY = 9*2^124 = 1.125 U (formed before N*SumXY,
        // which would be U).
        Row("NumBSecondProduct", {Int(1), Bin(1, -1)}, {Bin(1, 125), Bin(1, 126)}, First, Overflow, 0x0171),
        // SumX = 0, SumX2 = 2, SumY = 0, SumXY = 3*2^125, Det = 4; NumA's products and
        // SumX*SumY have a zero factor; N*SumXY = 3*2^126 = 1.5 U.
        Row("NumBFirstProduct", {Int(1), Int(-1)}, {Bin(3, 124), Bin(-3, 124)}, First, Overflow, 0x0172),
        // SumX = 1, SumX2 = 1, SumY = -3*2^124, SumXY = 3*2^124, Det = 1; NumA = -3*2^125;
        // SumX*SumY = -3*2^124, N*SumXY = 3*2^125, their difference 9*2^124 = 1.125 U.
        Row("NumBDifference", {Zero, Int(1)}, {Bin(-3, 125), Bin(3, 124)}, First, Overflow, 0x0173),
        // No point, a negative count (no pass runs), one point, or equal X: Det is
        // exactly zero.
        FaultCase{"NoPoints", 0, {}, {}, First, DivisionByZero, 0x0181},
        FaultCase{"NegativeCount", -5, {}, {}, First, DivisionByZero, 0x0181},
        Row("OnePoint", {Int(2)}, {Int(5)}, First, DivisionByZero, 0x0181),
        Row("AllXEqual", {Int(2), Int(2), Int(2)}, {Int(1), Int(2), Int(3)}, First, DivisionByZero, 0x0181),
        // SumX = 3*2^-20, SumX2 = 5*2^-40, SumY = 0, SumXY = -2^106, Det = 2^-40;
        // NumA = 3*2^86, NumB = -2^107; a = 3*2^126 = 1.5 U.
        Row("AQuotient", {Bin(1, -20), Bin(1, -19)}, {Bin(1, 126), Bin(-1, 126)}, First, Overflow, 0x0181),
        // SumX = 2^-20, SumX2 = 2^-40, SumY = 2^126, SumXY = 2^106, Det = 2^-40;
        // NumA = 0, so a = 0; NumB = 2^106, b = 2^146.
        Row("BQuotient", {Zero, Bin(1, -20)}, {Zero, Bin(1, 126)}, First, Overflow, 0x0191),
        // X = 2 and 2 + 2^-10, the line through both points: Det = 2^-20, a = 2^116 - U,
        // b = 2^126 (each step exact: no value has more than 26 significant bits).
        // Point 1: b*X = U (formed before Y - a, which would be U too).
        Row("ResidualSlopeTerm", {Int(2), Bin(2049, -10)}, {Bin(1, 116), Bin(1, 117)}, Second, Overflow, 0x01A1),
        // SumX = 0, SumX2 = 1/2, SumY = -3*2^125, SumXY = 0, Det = 3/2; a = -2^125, b = 0.
        // Point 1: b*X = 0; Y - a = 3*2^125 + 2^125 = U.
        Row("ResidualOffset", {Zero, Bin(-1, -1), Bin(1, -1)}, {Bin(3, 125), Bin(-3, 125), Bin(-3, 125)}, Second,
            Overflow, 0x01A2),
        // SumX = 0, SumX2 = 3/4, SumY = -3*2^125, SumXY = -3*2^123, Det = 3;
        // a = -9*2^123 / 3 = -3*2^123, b = -3*2^125 / 3 = -2^125.  Point 1: b*X = -2^123,
        // Y - a = 15*2^123, their difference 16*2^123 = U.
        Row("ResidualDifference", {Bin(1, -2), Bin(1, -2), Bin(1, -2), Bin(-3, -2)},
            {Bin(3, 125), Bin(-3, 125), Bin(-3, 125), Zero}, Second, Overflow, 0x01A3),
        // a = 2^64, b = 0; point 1's residual is -2^64, its square 2^128.
        Row("ResidualSquare", {Int(-1), Zero, Int(1)}, {Zero, Bin(3, 64), Zero}, Second, Overflow, 0x01A4),
        // a = q = 11*2^59, b = 0; residuals -q and 2q, squares 121*2^118 and 484*2^118,
        // each below U = 512*2^118, their sum 605*2^118 not.
        Row("SumR2Add", {Int(-1), Zero, Int(1)}, {Zero, Bin(33, 59), Zero}, Second, Overflow, 0x01A5),
        // a = 1, b = 2, SumR2 = 0; N - 2 = 0.
        Row("So2Quotient", {Int(1), Int(2)}, {Int(3), Int(5)}, Second, DivisionByZero, 0x01B1),
        // a = 2^62, b = 0; residuals -2^62, 2^63, -2^62: SumR2 = So2 = 3*2^125; SumX2 = 2;
        // So2*SumX2 = 1.5 U.
        Row("Sa2Numerator", {Int(-1), Zero, Int(1)}, {Zero, Bin(3, 62), Zero}, Second, Overflow, 0x01C4),
        // SumX = 3/4, SumX2 = 7/32, Det = 21/32 - 18/32 = 3/32; a = 2^62, b = 0;
        // So2 = 3*2^125 as above, So2*SumX2 = 21*2^120; Sa2 = 7*2^125 = 1.75 U.
        Row("Sa2Quotient", {Bin(1, -3), Bin(1, -2), Bin(3, -3)}, {Zero, Bin(3, 62), Zero}, Second, Overflow,
            0x01C5),
        // SumX2 = 1/2, Det = 3/2; a = 2^62, b = 0; So2 = 3*2^125, Sa2 = 2^125;
        // N*So2 = 9*2^125 = 2.25 U.
        Row("Sb2Numerator", {Bin(-1, -1), Zero, Bin(1, -1)}, {Zero, Bin(3, 62), Zero}, Second, Overflow, 0x01D4),
        // SumX2 = 2^-7, Det = 3*2^-7; a = 2^61, b = 0; So2 = 3*2^123, Sa2 = 2^123;
        // N*So2 = 9*2^123, Sb2 = 3*2^130.
        Row("Sb2Quotient", {Bin(-1, -4), Zero, Bin(1, -4)}, {Zero, Bin(3, 61), Zero}, Second, Overflow, 0x01D5)),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The wrappers on the program-wide variables.

void LoadPoints(const std::vector<Real>& xs, const std::vector<Real>& ys) {
  N = Count(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    X[i + 1] = xs[i];
    Y[i + 1] = ys[i];
  }
}

TEST(FitWrappers, SetTheProgramWideVariables) {
  LoadPoints({Int(1), Int(2), Int(3), Int(4)}, {Int(3), Int(5), Int(6), Int(9)});
  FitCoefficients();
  EXPECT_REAL(Int(10), Fit.SumX);
  EXPECT_REAL(Int(30), Fit.SumX2);
  EXPECT_REAL(Int(23), Fit.SumY);
  EXPECT_REAL(Int(67), Fit.SumXY);
  EXPECT_REAL(Int(20), Fit.Det);
  EXPECT_REAL(Int(20), Fit.NumA);
  EXPECT_REAL(Int(38), Fit.NumB);
  EXPECT_REAL(Int(1), Fit.a);
  EXPECT_REAL(RealOf(129, 0xF333333333), Fit.b);
  FitVariances();
  EXPECT_REAL(RealOf(128, 0xB333333331), Scatter.SumR2);
  EXPECT_REAL(RealOf(127, 0xB333333331), Scatter.So2);
  EXPECT_REAL(RealOf(128, 0x8666666665), Scatter.Sa2);
  EXPECT_REAL(RealOf(125, 0x8F5C28F5C1), Scatter.Sb2);
}

// Runs a stage in the child of a death test, its report line sent to standard error,
// where the death test reads it (on Windows in text mode: the CR of CR LF is dropped
// there, so the patterns leave it optional; the end-to-end tests check the CR).
void RunWithReportOnStderr(void (*stage)()) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  stage();
  _exit(0);
}

TEST(FitWrappersDeathTest, StopTheRunWithTheCodeAndLocationOfTheFault) {
  // 2^64 squared is out of range in the second sum.
  LoadPoints({Int(1), Bin(1, 64)}, {Int(1), Int(2)});
  EXPECT_EXIT(RunWithReportOnStderr(FitCoefficients), testing::ExitedWithCode(205),
              "Runtime error 205 at 0000:0121\\.\r?\n");

  // Two points: the coefficients complete, So2 divides by N - 2 = 0.
  LoadPoints({Int(1), Int(2)}, {Int(3), Int(5)});
  FitCoefficients();
  EXPECT_EXIT(RunWithReportOnStderr(FitVariances), testing::ExitedWithCode(200),
              "Runtime error 200 at 0000:01B1\\.\r?\n");
}

}  // namespace
