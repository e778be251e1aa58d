// The fit, step by step.  The grouping, operand order and sequence of every operation
// fix the last bits of the results, so each line below is one step as the report's
// figures depend on it; each faulting operation names its own location.
#include "fit.h"

#include "stop.h"

Integer N = 0;
Integer I = 0;
Real X[MaxPoints + 1];
Real Y[MaxPoints + 1];
Coefficients Fit;
Variances Scatter;

void ZeroFitState() {
  N = 0;
  I = 0;
  for (Real& x : X) x = RealZero;
  for (Real& y : Y) y = RealZero;
  Fit = Coefficients{};
  Scatter = Variances{};
}

namespace {

// N * SumX2 - SumX^2, the square formed first.  The variances form it anew, by the same
// operations, so it equals Det bit for bit.
Real Determinant(RealSteps& steps, Integer n, const Coefficients& c, CodeLocation square, CodeLocation product,
                 CodeLocation difference) {
  const Real sumXSquared = steps.RealSqr(c.SumX, square);
  const Real weighted = steps.RealMul(RealFromInteger(n), c.SumX2, product);
  return steps.RealSub(weighted, sumXSquared, difference);
}

// Stops the run on a fault.
void StopOn(const Fault& fault) {
  if (fault.failed()) StopWithError(fault.code, fault.at);
}

}  // namespace

// Flattened: the Real operations are inlined into the loops (across units, with the
// link-time optimisation), so each step's operands and result stay in registers and no
// call separates two steps; about a quarter of the fit's instructions are saved.
[[gnu::flatten]] CoefficientsResult ComputeCoefficients(Integer n, const Real* x, const Real* y) {
  RealSteps steps;
  Coefficients c{};
  for (Integer i = 1; i <= n && !steps.failed(); ++i) c.SumX = steps.RealAdd(c.SumX, x[i], At::SumXAdd);
  for (Integer i = 1; i <= n && !steps.failed(); ++i)
    c.SumX2 = steps.RealAdd(steps.RealSqr(x[i], At::SumX2Square), c.SumX2, At::SumX2Add);
  for (Integer i = 1; i <= n && !steps.failed(); ++i) c.SumY = steps.RealAdd(c.SumY, y[i], At::SumYAdd);
  for (Integer i = 1; i <= n && !steps.failed(); ++i)
    c.SumXY = steps.RealAdd(steps.RealMul(x[i], y[i], At::SumXYProduct), c.SumXY, At::SumXYAdd);

  c.Det = Determinant(steps, n, c, At::DetSquare, At::DetProduct, At::DetDifference);

  // Each numerator's second product is formed before its first, as the steps' order fixes.
  const Real sumXTimesSumXY = steps.RealMul(c.SumX, c.SumXY, At::NumASecondProduct);
  c.NumA = steps.RealSub(steps.RealMul(c.SumY, c.SumX2, At::NumAFirstProduct), sumXTimesSumXY, At::NumADifference);

  const Real sumXTimesSumY = steps.RealMul(c.SumX, c.SumY, At::NumBSecondProduct);
  c.NumB =
      steps.RealSub(steps.RealMul(RealFromInteger(n), c.SumXY, At::NumBFirstProduct), sumXTimesSumY, At::NumBDifference);

  c.a = steps.RealDiv(c.NumA, c.Det, At::AQuotient);
  c.b = steps.RealDiv(c.NumB, c.Det, At::BQuotient);
  return {c, steps.fault};
}

// Flattened as ComputeCoefficients is.
[[gnu::flatten]] VariancesResult ComputeVariances(Integer n, const Real* x, const Real* y, const Coefficients& c) {
  RealSteps steps;
  Variances v{};
  for (Integer i = 1; i <= n && !steps.failed(); ++i) {
    const Real slopeTerm = steps.RealMul(c.b, x[i], At::ResidualSlopeTerm);
    const Real offset = steps.RealSub(y[i], c.a, At::ResidualOffset);
    const Real residual = steps.RealSub(offset, slopeTerm, At::ResidualDifference);
    v.SumR2 = steps.RealAdd(steps.RealSqr(residual, At::ResidualSquare), v.SumR2, At::SumR2Add);
  }

  const auto degreesOfFreedom = static_cast<Integer>(n - 2);  // n >= 2 whenever Det is not zero: no wrap
  v.So2 = steps.RealDiv(v.SumR2, RealFromInteger(degreesOfFreedom), At::So2Quotient);

  const Real detForA = Determinant(steps, n, c, At::Sa2DetSquare, At::Sa2DetProduct, At::Sa2DetDifference);
  v.Sa2 = steps.RealDiv(steps.RealMul(v.So2, c.SumX2, At::Sa2Numerator), detForA, At::Sa2Quotient);

  const Real detForB = Determinant(steps, n, c, At::Sb2DetSquare, At::Sb2DetProduct, At::Sb2DetDifference);
  v.Sb2 = steps.RealDiv(steps.RealMul(RealFromInteger(n), v.So2, At::Sb2Numerator), detForB, At::Sb2Quotient);
  return {v, steps.fault};
}

void FitCoefficients() {
  const CoefficientsResult result = ComputeCoefficients(N, X, Y);
  StopOn(result.fault);
  Fit = result.values;
}

void FitVariances() {
  const VariancesResult result = ComputeVariances(N, X, Y, Fit);
  StopOn(result.fault);
  Scatter = result.values;
}
