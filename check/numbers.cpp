#include "numbers.h"

#include <charconv>
#include <cmath>

namespace lsqfit::check {

namespace {

// Digits after the point in Scientific: ten significant digits in all.
constexpr int ScientificDecimals = 9;
// Room for any double in either form: a sign, 17 digits and a point, with up to 324
// zeros (fixed) or "e-308" (scientific).
constexpr int NumberRoom = 400;
// Shortest writes magnitudes from 10^-5 up to 10^16 in fixed notation, as Python's repr
// does (up to 10^16 every whole double has at most 17 digits), others in scientific.
constexpr double SmallestFixed = 1e-5;
constexpr double LargestFixed = 1e16;

}  // namespace

std::string Scientific(double value) {
  char text[NumberRoom];
  const auto result = std::to_chars(text, text + NumberRoom, value, std::chars_format::scientific, ScientificDecimals);
  return std::string(text, result.ptr);
}

std::string Shortest(double value) {
  char text[NumberRoom];
  const double magnitude = std::fabs(value);
  const bool fixed = magnitude == 0 || (magnitude >= SmallestFixed && magnitude < LargestFixed);
  const auto result =
      std::to_chars(text, text + NumberRoom, value, fixed ? std::chars_format::fixed : std::chars_format::scientific);
  return std::string(text, result.ptr);
}

}  // namespace lsqfit::check
