// The straight-line fit y = a + b*x by least squares and its scatter variances, over the
// program-wide points, in Real arithmetic with a fixed order of every operation.
#pragma once

#include <cstdint>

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

// Reads N, X, Y; writes SumX, SumX2, SumY, SumXY, Det, NumA, NumB, a, b in this order.
// Stops the run with 200 or 205 at the failing operation.  Requires N <= MaxPoints.
void FitCoefficients();

// Reads N, X, Y, SumX, SumX2, a, b; writes SumR2, So2, Sa2, Sb2 in this order.
// Stops the run with 200 or 205 at the failing operation.
void FitVariances();
