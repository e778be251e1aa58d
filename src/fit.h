// The straight-line fit y = a + b*x by least squares and its scatter variances, in Real
// arithmetic with a fixed order of every operation.
//
// The computation is a pure core (ComputeCoefficients, ComputeVariances) that returns
// its quantities or its first fault; FitCoefficients and FitVariances run it on the
// program-wide points and stop the run on a fault.
#pragma once

#include <cstdint>

#include "codes.h"
#include "locations.h"
#include "real.h"

using Integer = std::int16_t;

inline constexpr Integer MaxPoints = 100;

// The program-wide variables of the run, zero at start.  X and Y are indexed from 1.
extern Integer N;
extern Integer I;
extern Real X[MaxPoints + 1];
extern Real Y[MaxPoints + 1];
extern Real SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b;
extern Real SumR2, So2, Sa2, Sb2;

// Puts N, I, the points and every quantity of the fit back to zero.  Part of the run's
// start-up.
void ZeroFitState();

// The first fault of a computation: code 200 or 205 and the location of the operation
// that raised it; code 0 when there was none.
struct FitFault {
  RunCode code;
  CodeLocation at;
};

struct Coefficients {
  Real SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b;
};

struct Variances {
  Real SumR2, So2, Sa2, Sb2;
};

// Steps 1 to 9 over the points x[1..n], y[1..n] (n <= MaxPoints; none for n < 1).  On a
// fault the quantities are meaningless.
struct CoefficientsResult {
  Coefficients values;
  FitFault fault;
};
CoefficientsResult ComputeCoefficients(Integer n, const Real* x, const Real* y);

// Steps 10 to 13 over the same points, from the coefficients of ComputeCoefficients.
struct VariancesResult {
  Variances values;
  FitFault fault;
};
VariancesResult ComputeVariances(Integer n, const Real* x, const Real* y, const Coefficients& coefficients);

// Reads N, X, Y; writes SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b.  Stops the run
// with 200 or 205 at the failing operation.  Requires N <= MaxPoints.
void FitCoefficients();

// Reads N, X, Y and the coefficients; writes SumR2, So2, Sa2, Sb2.  Stops the run with
// 200 or 205 at the failing operation.
void FitVariances();
