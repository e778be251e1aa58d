// The least-squares line and its variances in exact rational arithmetic (GMP), and the
// report lines they give: the expected fits of lsqfit-check's tests, independent of the
// program's own arithmetic.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace exact_fit {

// The exact value of a decimal text: an optional sign, digits with an optional point,
// an optional exponent "e" and a signed decimal integer.
mpq_class Decimal(std::string_view text);

// The exact values of decimal texts.
std::vector<mpq_class> Decimals(const std::vector<std::string>& texts);

// The exact value of a double.
mpq_class Exact(double value);

struct Fit {
  mpq_class sumX, sumX2, det;  // det = N*SumX2 - SumX^2
  mpq_class a, b, sumR2, so2, sa2, sb2;
};

// The fit of the points (x[i], y[i]), exactly; with fewer than three points or all X
// equal the variances (or everything) stay zero.
Fit FitLine(const std::vector<mpq_class>& x, const std::vector<mpq_class>& y);

// The report writes at most 11 significant digits of a number.
inline constexpr int ReportDigits = 11;

// `value` in fixed notation with `decimals` decimals and a leading "-" when negative
// ("-0.785714"): rounded half away from zero to its last decimal or to its last of
// `significant` significant digits, whichever comes first, the decimals past it zeros.
std::string Fixed(const mpq_class& value, int decimals, int significant);

// The report's equation line and its three variance lines for the fit, as the report
// writes them: "y=" a (width 15, 6 decimals) the sign of b, |b| (width 15, 6 decimals)
// "*x"; "So2=" and so on with 10 decimals in a width of 10; each number with at most 11
// significant digits.
std::vector<std::string> ReportLines(const Fit& fit);

}  // namespace exact_fit
