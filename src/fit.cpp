// The fit, step by step.  The grouping, operand order and sequence of every operation
// fix the last bits of the results, so each line below is one step as the report's
// figures depend on it; each faulting operation names its own location.
#include "fit.h"

#include "stop.h"

Integer N = 0;
Integer I = 0;
Real X[MaxPoints + 1];
Real Y[MaxPoints + 1];
Real SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b;
Real SumR2, So2, Sa2, Sb2;

void ZeroFitState() {
  N = 0;
  I = 0;
  for (Real& x : X) x = RealZero;
  for (Real& y : Y) y = RealZero;
  SumX = SumX2 = SumY = SumXY = Det = NumA = NumB = a = b = RealZero;
  SumR2 = So2 = Sa2 = Sb2 = RealZero;
}

namespace {

// The operations of one computation.  Each is the Real operation of its name until the
// first fault, which is kept with the location of the operation that raised it; from
// then on every operation gives zero, so the caller only has to stop its loops.
struct Steps {
  FitFault fault{0, NoLocation};

  bool failed() const { return fault.code != 0; }

  Real Keep(RealResult result, CodeLocation at) {
    if (failed()) return RealZero;
    if (result.fault != RealFault::None) {
      fault = {static_cast<RunCode>(result.fault), at};
      return RealZero;
    }
    return result.value;
  }
  Real Add(Real left, Real right, CodeLocation at) { return Keep(AddReals(left, right), at); }
  Real Sub(Real left, Real right, CodeLocation at) { return Keep(SubtractReals(left, right), at); }
  Real Mul(Real left, Real right, CodeLocation at) { return Keep(MultiplyReals(left, right), at); }
  Real Sqr(Real x, CodeLocation at) { return Keep(MultiplyReals(x, x), at); }
  Real Div(Real left, Real right, CodeLocation at) { return Keep(DivideReals(left, right), at); }
};

// N * SumX2 - SumX^2, the square formed first.  The variances form it anew, by the same
// operations, so it equals Det bit for bit.
Real Determinant(Steps& steps, Integer n, const Coefficients& c, CodeLocation square, CodeLocation product,
                 CodeLocation difference) {
  const Real sumXSquared = steps.Sqr(c.SumX, square);
  const Real weighted = steps.Mul(RealFromInteger(n), c.SumX2, product);
  return steps.Sub(weighted, sumXSquared, difference);
}

}  // namespace

// Flattened: the Real operations are inlined into the loops (across units, with the
// link-time optimisation), so each step's operands and result stay in registers and no
// call separates two steps; about a quarter of the fit's instructions are saved.
[[gnu::flatten]] CoefficientsResult ComputeCoefficients(Integer n, const Real* x, const Real* y) {
  Steps steps;
  Coefficients c{};
  for (Integer i = 1; i <= n && !steps.failed(); ++i) c.SumX = steps.Add(c.SumX, x[i], At::SumXAdd);
  for (Integer i = 1; i <= n && !steps.failed(); ++i)
    c.SumX2 = steps.Add(steps.Sqr(x[i], At::SumX2Square), c.SumX2, At::SumX2Add);
  for (Integer i = 1; i <= n && !steps.failed(); ++i) c.SumY = steps.Add(c.SumY, y[i], At::SumYAdd);
  for (Integer i = 1; i <= n && !steps.failed(); ++i)
    c.SumXY = steps.Add(steps.Mul(x[i], y[i], At::SumXYProduct), c.SumXY, At::SumXYAdd);

  c.Det = Determinant(steps, n, c, At::DetSquare, At::DetProduct, At::DetDifference);

  const Real crossA = steps.Mul(c.SumX, c.SumXY, At::NumASecondProduct);
  c.NumA = steps.Sub(steps.Mul(c.SumY, c.SumX2, At::NumAFirstProduct), crossA, At::NumADifference);

  const Real crossB = steps.Mul(c.SumX, c.SumY, At::NumBSecondProduct);
  c.NumB = steps.Sub(steps.Mul(RealFromInteger(n), c.SumXY, At::NumBFirstProduct), crossB, At::NumBDifference);

  c.a = steps.Div(c.NumA, c.Det, At::AQuotient);
  c.b = steps.Div(c.NumB, c.Det, At::BQuotient);
  return {c, steps.fault};
}

// Flattened as ComputeCoefficients is.
[[gnu::flatten]] VariancesResult ComputeVariances(Integer n, const Real* x, const Real* y, const Coefficients& c) {
  Steps steps;
  Variances v{};
  for (Integer i = 1; i <= n && !steps.failed(); ++i) {
    const Real slopeTerm = steps.Mul(c.b, x[i], At::ResidualSlopeTerm);
    const Real offset = steps.Sub(y[i], c.a, At::ResidualOffset);
    const Real residual = steps.Sub(offset, slopeTerm, At::ResidualDifference);
    v.SumR2 = steps.Add(steps.Sqr(residual, At::ResidualSquare), v.SumR2, At::SumR2Add);
  }

  const auto degreesOfFreedom = static_cast<Integer>(n - 2);  // n >= 2 whenever Det is not zero: no wrap
  v.So2 = steps.Div(v.SumR2, RealFromInteger(degreesOfFreedom), At::So2Quotient);

  const Real detForA = Determinant(steps, n, c, At::Sa2DetSquare, At::Sa2DetProduct, At::Sa2DetDifference);
  v.Sa2 = steps.Div(steps.Mul(v.So2, c.SumX2, At::Sa2Numerator), detForA, At::Sa2Quotient);

  const Real detForB = Determinant(steps, n, c, At::Sb2DetSquare, At::Sb2DetProduct, At::Sb2DetDifference);
  v.Sb2 = steps.Div(steps.Mul(RealFromInteger(n), v.So2, At::Sb2Numerator), detForB, At::Sb2Quotient);
  return {v, steps.fault};
}

namespace {
void StopOn(const FitFault& fault) {
  if (fault.code != 0) StopWithError(fault.code, fault.at);
}
}  // namespace

void FitCoefficients() {
  const CoefficientsResult result = ComputeCoefficients(N, X, Y);
  StopOn(result.fault);
  const Coefficients& c = result.values;
  SumX = c.SumX;
  SumX2 = c.SumX2;
  SumY = c.SumY;
  SumXY = c.SumXY;
  Det = c.Det;
  NumA = c.NumA;
  NumB = c.NumB;
  a = c.a;
  b = c.b;
}

void FitVariances() {
  const Coefficients c{SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b};
  const VariancesResult result = ComputeVariances(N, X, Y, c);
  StopOn(result.fault);
  SumR2 = result.values.SumR2;
  So2 = result.values.So2;
  Sa2 = result.values.Sa2;
  Sb2 = result.values.Sb2;
}
