// How lsqfit-check writes the program's numbers in its messages.  Every number of the
// program is exactly a double, so both forms below are exact about what they show.
#pragma once

#include <string>

namespace lsqfit::check {

// Ten significant digits in scientific notation, so that a value the report's fixed
// decimals hide shows: "1.234567890e-13".
std::string Scientific(double value);

// The shortest text that reads back as this double ("1.8999999999996362", "3600",
// "2.5e-09"): fixed notation from 10^-5 to 10^16, scientific beyond.
std::string Shortest(double value);

}  // namespace lsqfit::check
