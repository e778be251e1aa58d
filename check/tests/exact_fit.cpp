/*
 * Turns decimal texts or doubles into rationals, fits a line to them and prints the result as
 * report text, with rounding only in the printing. Decimal or Exact supplies the points, FitLine
 * turns them into a Fit, and ReportLines formats that Fit through Fixed. No state is kept between
 * calls.
 */
#include "exact_fit.h"

#include <algorithm>
#include <stdexcept>

namespace exact_fit {

namespace {

mpz_class PowerOfTen(unsigned long exponent) {
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, exponent);
  return power;
}

mpq_class TimesPowerOfTen(const mpq_class& value, long exponent) {
  const mpz_class power = PowerOfTen(static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
  // GMP operators give expression objects of differing types, so both branches are converted to
  // mpq_class to share one type.
  return exponent < 0 ? mpq_class(value / power) : mpq_class(value * power);
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// Digits are gathered as one integer and the point is put back through the exponent: "2.50e3"
// gives digits 250, fraction 2, and 250 * 10^(3-2) = 2500.
mpq_class Decimal(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  mpz_class digits = 0;
  long fraction = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') throw std::invalid_argument("not a decimal: " + std::string(text));
    digits = digits * 10 + (text[i] - '0');
    if (point) ++fraction;
  }
  long exponent = i < text.size() ? std::stol(std::string(text.substr(i + 1))) : 0;
  mpq_class value = TimesPowerOfTen(mpq_class(digits), exponent - fraction);
  return negative ? mpq_class(-value) : value;
}

std::vector<mpq_class> Decimals(const std::vector<std::string>& texts) {
  std::vector<mpq_class> values;
  for (const std::string& text : texts) values.push_back(Decimal(text));
  return values;
}

// Takes the binary value, so Exact(0.1) differs from Decimal("0.1"), which is 1/10.
mpq_class Exact(double value) { return mpq_class(value); }

// y needs at least as many values as x. For x = 1 2 3 4 and y = 3 5 6 9, det = 4*30 - 10*10 = 20,
// a = 1, b = 1.9, sumR2 = 0.7 and so2 = 0.35.
Fit FitLine(const std::vector<mpq_class>& x, const std::vector<mpq_class>& y) {
  Fit fit;
  const mpq_class n = static_cast<long>(x.size());
  mpq_class sumY = 0, sumXY = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    fit.sumX += x[i];
    fit.sumX2 += x[i] * x[i];
    sumY += y[i];
    sumXY += x[i] * y[i];
  }
  fit.det = n * fit.sumX2 - fit.sumX * fit.sumX;
  // Also zero for no points or one; only sumX and sumX2 are then filled in.
  if (fit.det == 0) return fit;
  fit.a = (sumY * fit.sumX2 - fit.sumX * sumXY) / fit.det;
  fit.b = (n * sumXY - fit.sumX * sumY) / fit.det;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const mpq_class r = y[i] - fit.a - fit.b * x[i];
    fit.sumR2 += r * r;
  }
  // With two points n - 2 would be a zero divisor; a and b are already set.
  if (x.size() < 3) return fit;
  fit.so2 = fit.sumR2 / (n - 2);
  fit.sa2 = fit.so2 * fit.sumX2 / fit.det;
  fit.sb2 = n * fit.so2 / fit.det;
  return fit;
}

std::string Fixed(const mpq_class& value, int decimals, int significant) {
  const bool negative = value < 0;
  const mpq_class magnitude = negative ? mpq_class(-value) : value;
  // The power of ten of the leading digit: 10^lead <= magnitude < 10^(lead + 1).
  long lead = 0;
  if (magnitude != 0) {
    while (TimesPowerOfTen(mpq_class(1), lead) > magnitude) --lead;
    while (TimesPowerOfTen(mpq_class(1), lead + 1) <= magnitude) ++lead;
  }
  // The last digit kept: the last decimal, or the last of `significant` digits.
  const long last = std::max(lead - significant + 1, static_cast<long>(-decimals));
  // Puts the last kept digit in the units place: 1234567.891 with 6 decimals and 11 digits has
  // lead 6 and last -4, so kept is 12345678910.
  const mpq_class scaled = TimesPowerOfTen(magnitude, -last);
  // Half away from zero: floor(scaled + 1/2), scaled being positive.
  const mpz_class kept = (2 * scaled.get_num() + scaled.get_den()) / (2 * scaled.get_den());
  // Restores the dropped places as zeros, here two; last is at least -decimals, so the exponent is
  // never negative.
  const mpz_class whole = kept * PowerOfTen(static_cast<unsigned long>(last + decimals));
  std::string digits = whole.get_str();
  const auto places = static_cast<std::size_t>(decimals);
  // Leaves at least one digit before the point: "785714" with 6 places becomes "0785714", then
  // "0.785714".
  if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
  std::string text = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
  // A negative value that rounds to zero loses its sign.
  return (negative && whole != 0 ? "-" : "") + text;
}

std::vector<std::string> ReportLines(const Fit& fit) {
  // The sign of b is printed as the operator between the terms, taken from the exact b, so a tiny
  // negative slope still shows "-" before 0.000000.
  const mpq_class magnitudeB = fit.b < 0 ? mpq_class(-fit.b) : fit.b;
  return {
      "y=" + RightAligned(Fixed(fit.a, 6, ReportDigits), 15) + (fit.b < 0 ? "-" : "+") +
          RightAligned(Fixed(magnitudeB, 6, ReportDigits), 15) + "*x",
      "So2=" + RightAligned(Fixed(fit.so2, 10, ReportDigits), 10),
      "Sa2=" + RightAligned(Fixed(fit.sa2, 10, ReportDigits), 10),
      "Sb2=" + RightAligned(Fixed(fit.sb2, 10, ReportDigits), 10),
  };
}

}  // namespace exact_fit
