// The fit, step by step.  The grouping, operand order and sequence of every operation
// fix the last bits of the results, so each line below is one step as the report's
// figures depend on it; each faulting operation names its own location.
#include "fit.h"

Integer N = 0;
Integer I = 0;
Real X[MaxPoints + 1];
Real Y[MaxPoints + 1];
Real SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b;
Real SumR2, So2, Sa2, Sb2;

namespace {

// N * SumX2 - SumX^2, the square formed first.  The variances form it anew, by the same
// operations, so it equals Det bit for bit.
Real Determinant(CodeLocation square, CodeLocation product, CodeLocation difference) {
  const Real sumXSquared = RealSqr(SumX, square);
  const Real weighted = RealMul(RealFromInteger(N), SumX2, product);
  return RealSub(weighted, sumXSquared, difference);
}

}  // namespace

void FitCoefficients() {
  SumX = RealZero;
  for (I = 1; I <= N; ++I) SumX = RealAdd(SumX, X[I], At::SumXAdd);
  SumX2 = RealZero;
  for (I = 1; I <= N; ++I) SumX2 = RealAdd(RealSqr(X[I], At::SumX2Square), SumX2, At::SumX2Add);
  SumY = RealZero;
  for (I = 1; I <= N; ++I) SumY = RealAdd(SumY, Y[I], At::SumYAdd);
  SumXY = RealZero;
  for (I = 1; I <= N; ++I) SumXY = RealAdd(RealMul(X[I], Y[I], At::SumXYProduct), SumXY, At::SumXYAdd);

  Det = Determinant(At::DetSquare, At::DetProduct, At::DetDifference);

  const Real crossA = RealMul(SumX, SumXY, At::NumASecondProduct);
  NumA = RealSub(RealMul(SumY, SumX2, At::NumAFirstProduct), crossA, At::NumADifference);

  const Real crossB = RealMul(SumX, SumY, At::NumBSecondProduct);
  NumB = RealSub(RealMul(RealFromInteger(N), SumXY, At::NumBFirstProduct), crossB, At::NumBDifference);

  a = RealDiv(NumA, Det, At::AQuotient);
  b = RealDiv(NumB, Det, At::BQuotient);
}

void FitVariances() {
  SumR2 = RealZero;
  for (I = 1; I <= N; ++I) {
    const Real slopeTerm = RealMul(b, X[I], At::ResidualSlopeTerm);
    const Real offset = RealSub(Y[I], a, At::ResidualOffset);
    const Real residual = RealSub(offset, slopeTerm, At::ResidualDifference);
    SumR2 = RealAdd(RealSqr(residual, At::ResidualSquare), SumR2, At::SumR2Add);
  }

  const Integer degreesOfFreedom = static_cast<Integer>(N - 2);  // N >= 2 here: no wrap
  So2 = RealDiv(SumR2, RealFromInteger(degreesOfFreedom), At::So2Quotient);

  const Real detForA = Determinant(At::Sa2DetSquare, At::Sa2DetProduct, At::Sa2DetDifference);
  Sa2 = RealDiv(RealMul(So2, SumX2, At::Sa2Numerator), detForA, At::Sa2Quotient);

  const Real detForB = Determinant(At::Sb2DetSquare, At::Sb2DetProduct, At::Sb2DetDifference);
  Sb2 = RealDiv(RealMul(RealFromInteger(N), So2, At::Sb2Numerator), detForB, At::Sb2Quotient);
}
