// The fit against the exact bit patterns worked out by hand for small point sets, and
// its faults: which operation stops the run, with which code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fit.h"
#include "real.h"
#include "real_hex.h"

namespace {

Real Exp(std::uint8_t exponent, std::uint64_t significand) { return PackReal(false, exponent, significand); }
Real Int(std::int32_t n) { return RealFromInteger(n); }

// Loads the points (all integers, so they are exact) into N, Y and X.
void LoadPoints(const std::vector<std::int32_t>& ys, const std::vector<std::int32_t>& xs) {
  N = static_cast<Integer>(ys.size());
  Integer i = 1;
  for (std::int32_t y : ys) Y[i++] = Int(y);
  i = 1;
  for (std::int32_t x : xs) X[i++] = Int(x);
}


TEST(Fit, FourPointExample) {
  LoadPoints({3, 5, 6, 9}, {1, 2, 3, 4});
  FitCoefficients();
  EXPECT_REAL(Int(10), SumX);
  EXPECT_REAL(Int(30), SumX2);
  EXPECT_REAL(Int(23), SumY);
  EXPECT_REAL(Int(67), SumXY);
  EXPECT_REAL(Int(20), Det);
  EXPECT_REAL(Int(20), NumA);
  EXPECT_REAL(Int(38), NumB);
  EXPECT_REAL(Int(1), a);
  EXPECT_REAL(Exp(129, 0xF333333333), b);
  FitVariances();
  EXPECT_REAL(Exp(128, 0xB333333331), SumR2);
  EXPECT_REAL(Exp(127, 0xB333333331), So2);
  EXPECT_REAL(Exp(128, 0x8666666665), Sa2);
  EXPECT_REAL(Exp(125, 0x8F5C28F5C1), Sb2);
}

TEST(Fit, ReversedYDiffersInTheLastPlace) {
  LoadPoints({9, 6, 5, 3}, {1, 2, 3, 4});
  FitCoefficients();
  EXPECT_REAL(Int(48), SumXY);
  EXPECT_REAL(Int(210), NumA);
  EXPECT_REAL(Int(-38), NumB);
  EXPECT_REAL(Exp(132, 0xA800000000), a);  // 10.5 = 1.3125 * 2^3
  EXPECT_REAL(PackReal(true, 129, 0xF333333333), b);
  FitVariances();
  EXPECT_REAL(Exp(128, 0xB333333332), SumR2);
  EXPECT_REAL(Exp(127, 0xB333333332), So2);
  EXPECT_REAL(Exp(128, 0x8666666666), Sa2);
  EXPECT_REAL(Exp(125, 0x8F5C28F5C2), Sb2);
}

TEST(Fit, ZeroSlopeIsTheAllZeroPattern) {
  LoadPoints({1, 1, 1}, {1, 2, 3});
  FitCoefficients();
  EXPECT_REAL(Int(1), a);
  EXPECT_REAL(RealZero, b);
  FitVariances();
  for (Real variance : {SumR2, So2, Sa2, Sb2}) EXPECT_REAL(RealZero, variance);
}

TEST(Fit, PointsOnAnExactLine) {
  LoadPoints({2, 4, 6}, {1, 2, 3});
  FitCoefficients();
  EXPECT_REAL(RealZero, a);
  EXPECT_REAL(Int(2), b);
  FitVariances();
  for (Real variance : {SumR2, So2, Sa2, Sb2}) EXPECT_REAL(RealZero, variance);
}

// Runs the fit in a child whose report line goes to standard error, where the death
// test can read it.
void FitWithReportOnStderr(bool variancesToo) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  FitCoefficients();
  if (variancesToo) FitVariances();
  _exit(0);
}

struct FaultCase {
  const char* name;
  std::vector<std::int32_t> ys, xs;
  bool variances;
  int code;
  const char* reportLine;
};

class FitFault : public testing::TestWithParam<FaultCase> {};

TEST_P(FitFault, StopsAtItsOwnLocation) {
  const FaultCase& c = GetParam();
  LoadPoints(c.ys, c.xs);
  EXPECT_EXIT(FitWithReportOnStderr(c.variances), testing::ExitedWithCode(c.code), c.reportLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitFault,
    testing::Values(
        FaultCase{"NoPoints", {}, {}, false, 200, "Runtime error 200 at 0000:0181\\."},
        FaultCase{"OnePoint", {5}, {2}, false, 200, "Runtime error 200 at 0000:0181\\."},
        FaultCase{"AllXEqual", {1, 2, 3}, {2, 2, 2}, false, 200, "Runtime error 200 at 0000:0181\\."},
        FaultCase{"TwoPointsLeaveNoDegreeOfFreedom", {3, 5}, {1, 2}, true, 200, "Runtime error 200 at 0000:01B1\\."}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(FitFault, NegativeCountRunsNoPass) {
  N = -5;
  EXPECT_EXIT(FitWithReportOnStderr(false), testing::ExitedWithCode(200), "Runtime error 200 at 0000:0181\\.");
}

TEST(FitFault, OverflowingSquareStopsInTheSecondSum) {
  // 2^64: its square, 2^128, is beyond the largest Real; the plain sum of step 1 is not.
  LoadPoints({1, 2, 3}, {1, 2, 3});
  X[2] = Exp(129 + 64, 0x8000000000);
  EXPECT_EXIT(FitWithReportOnStderr(false), testing::ExitedWithCode(205), "Runtime error 205 at 0000:0121\\.");
}

}  // namespace
