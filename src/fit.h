// The straight-line fit y = a + b*x by least squares and its scatter variances, in Real
// arithmetic with a fixed order of every operation.
//
// The fit runs in thirteen numbered steps, each forming one quantity:
//   1 SumX   = sum of X[i]                   8 a     = NumA / Det
//   2 SumX2  = sum of X[i]^2                 9 b     = NumB / Det
//   3 SumY   = sum of Y[i]                  10 SumR2 = sum of ((Y[i] - a) - b*X[i])^2
//   4 SumXY  = sum of X[i]*Y[i]             11 So2   = SumR2 / (N - 2)
//   5 Det    = N*SumX2 - SumX^2             12 Sa2   = So2*SumX2 / (N*SumX2 - SumX^2)
//   6 NumA   = SumY*SumX2 - SumX*SumXY      13 Sb2   = N*So2 / (N*SumX2 - SumX^2)
//   7 NumB   = N*SumXY - SumX*SumY
// Steps 1 to 9 give the coefficients, steps 10 to 13 the variances.  The location at
// which an operation stops the run names its step (locations.h).
//
// The computation is a pure core (ComputeCoefficients, ComputeVariances) that returns
// its quantities or its first fault; FitCoefficients and FitVariances run it on the
// program-wide points, stop the run on a fault, and keep the quantities in the
// program-wide Fit and Scatter.
#pragma once

#include <cstdint>

#include "fault.h"
#include "real.h"

using Integer = std::int16_t;

inline constexpr Integer MaxPoints = 100;

// The quantities of steps 1 to 9 and of steps 10 to 13.
struct Coefficients {
  Real SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b;
};
struct Variances {
  Real SumR2, So2, Sa2, Sb2;
};

// The program-wide variables of the run, zero at start.  X and Y are indexed from 1.
extern Integer N;
extern Integer I;
extern Real X[MaxPoints + 1];
extern Real Y[MaxPoints + 1];
extern Coefficients Fit;  // written by FitCoefficients
extern Variances Scatter;  // written by FitVariances

// Puts N, I, the points and every quantity of the fit back to zero.
void ZeroFitState();

// Steps 1 to 9 over the points x[1..n], y[1..n] (n <= MaxPoints; no point for n < 1).
// On a fault (200 or 205 at the location of the failing operation) the quantities are
// meaningless.
struct CoefficientsResult {
  Coefficients values;
  Fault fault;
};
CoefficientsResult ComputeCoefficients(Integer n, const Real* x, const Real* y);

// Steps 10 to 13 over the same points, from the quantities of steps 1 to 9.
struct VariancesResult {
  Variances values;
  Fault fault;
};
VariancesResult ComputeVariances(Integer n, const Real* x, const Real* y, const Coefficients& coefficients);

// Steps 1 to 9 on N, X and Y into Fit.  Stops the run with the fault, if there is one.
// Requires N <= MaxPoints.
void FitCoefficients();

// Steps 10 to 13 on N, X, Y and Fit into Scatter.  Stops the run with the fault, if
// there is one.
void FitVariances();
