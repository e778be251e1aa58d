/*
 * Builds the exact text a run is expected to give and pairs it with the input that produces it.
 * Small builders turn lines into CR LF blocks; these are appended to the banner to form whole
 * reports, and the case table joins them with data, exit status and the expected state of
 * results.txt. The strings at namespace scope are initialised at run time, in the order written
 * here, while the case table is built on its first call and copies some of them. That first call
 * must therefore come after this file's strings have been initialised.
 */
#include "report_cases.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace program_cases {

// The last line gets its CR LF too, so blocks can be joined with plain `+`; an empty list gives an
// empty string.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += CrLf;
  }
  return text;
}

// A `length` beyond the end is cut to the size, so Prefix("abc", 5) is "abc".
std::string Prefix(const std::string& text, std::size_t length) { return text.substr(0, std::min(length, text.size())); }

// The blank-looking lines hold one space, so they take 3 bytes with CR LF, not 2; byte offsets in
// the report depend on this.
std::string EquationPart(std::string_view equation) {
  return Lines({" ", "We obtain the following result:", equation, " "});
}

std::string VariancePart(std::string_view so2, std::string_view sa2, std::string_view sb2) {
  return Lines({"Variances of values scattering:", so2, sa2, sb2});
}

// ErrorLine("200", "0181") gives "Runtime error 200 at 0000:0181." and CR LF. The views are copied
// into strings because `+` does not join a string and a view here.
std::string ErrorLine(std::string_view code, std::string_view offset) {
  return "Runtime error " + std::string(code) + " at 0000:" + std::string(offset) + "." + CrLf;
}

std::string ErrorLineAfter(std::string_view out, std::string_view code, std::string_view offset) {
  // Empty output counts as the start of a line, and the test for it must come first because back()
  // on an empty view is undefined. Output cut after a CR still counts as inside a line.
  const bool insideALine = !out.empty() && out.back() != '\n';
  return (insideALine ? std::string(CrLf) : std::string()) + ErrorLine(code, offset);
}

// By hand: SumX = 10, SumX2 = 30, Det = 4*30 - 10*10 = 20, and the squared residuals add up to
// 0.7. So So2 = 0.7/2 = 0.35, Sa2 = 0.35*30/20 = 0.525 and Sb2 = 0.35*4/20 = 0.07.
const std::string FourPointsReport =
    Banner + EquationPart("y=       1.000000+       1.900000*x") +
    VariancePart("So2=0.3500000000", "Sa2=0.5250000000", "Sb2=0.0700000000");

// The N row ends in a comma because its bytes column is empty.
const std::string FourPointsTable = Lines({
    "quantity,value,bytes",
    "N,4,",
    "a,1,81 00 00 00 00 00",
    "b,1.8999999999996362,81 33 33 33 33 73",
    "SumR2,0.6999999999979991,80 31 33 33 33 33",
    "So2,0.34999999999899956,7F 31 33 33 33 33",
    "Sa2,0.5249999999987267,80 65 66 66 66 06",
    "Sb2,0.06999999999982265,7D C1 F5 28 5C 0F",
});

// The slope's bytes differ from those in FourPointsTable only in the last one: the sign bit turns
// 73 into F3.
const std::string FourPointsReversedTable = Lines({
    "quantity,value,bytes",
    "N,4,",
    "a,10.5,84 00 00 00 00 28",
    "b,-1.8999999999996362,81 33 33 33 33 F3",
    "SumR2,0.6999999999989086,80 32 33 33 33 33",
    "So2,0.3499999999994543,7F 32 33 33 33 33",
    "Sa2,0.5249999999996362,80 66 66 66 66 06",
    "Sb2,0.06999999999993634,7D C2 F5 28 5C 0F",
});

// Both numbers outgrow their 15-character fields, so no padding is left around the "+".
const std::string BigCoefficientsReport =
    Banner + EquationPart("y=123456789010000000000000000.000000+123456789010000000000000000.000000*x") +
    VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000");

std::string HundredPointsOnALine() {
  constexpr int Points = 100;
  std::string text = std::to_string(Points) + CrLf;
  // Y comes before X in the data, ten values to a line: 3 to 201 here, then 1 to 100 below.
  for (int x = 1; x <= Points; ++x) text += std::to_string(1 + 2 * x) + (x % 10 == 0 ? CrLf : " ");
  for (int x = 1; x <= Points; ++x) text += std::to_string(x) + (x % 10 == 0 ? CrLf : " ");
  return text;
}

// Comparing optionals keeps a missing file apart from an empty one: nullopt matches none of the
// three expectations. A new ResultsAfter value needs its own case, or nothing would be checked for
// it.
void ExpectResults(ResultsAfter expected, const std::optional<std::string>& results) {
  switch (expected) {
    case ResultsAfter::NotOpened:
      EXPECT_EQ(std::optional<std::string>(StaleResults), results) << "an earlier results.txt must stay";
      break;
    case ResultsAfter::Emptied:
      EXPECT_EQ(std::optional<std::string>(""), results) << "results.txt must exist and be empty";
      break;
    case ResultsAfter::Written:
      EXPECT_EQ(std::optional<std::string>(FourPointsTable), results);
      break;
  }
}

const std::vector<ReportCase>& ReportCases() {
  // In the failing cases the status equals the error number, so "002" goes with 2. ErrorLine
  // serves without ErrorLineAfter because the text before it always ends in CR LF. Names must stay
  // unique, since they become test names.
  static const std::vector<ReportCase> cases = {
      {"FourPoints", FourPoints, FourPointsReport, 0, ResultsAfter::Written},
      // Same X, Y reversed: the slope's sign goes between the fields, its magnitude
      // after it; the variances differ only far beyond the printed decimals.
      {"FourPointsReversed", FourPointsReversed,
       Banner + EquationPart("y=      10.500000-       1.900000*x") +
           VariancePart("So2=0.3500000000", "Sa2=0.5250000000", "Sb2=0.0700000000"),
       0, ResultsAfter::Written},
      {"ExactLine", "3\r\n2 4 6\r\n1 2 3\r\n",
       Banner + EquationPart("y=       0.000000+       2.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      // A zero slope is written with "+".
      {"ZeroSlope", "3\r\n1 1 1\r\n1 2 3\r\n",
       Banner + EquationPart("y=       1.000000+       0.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      {"HundredPoints", HundredPointsOnALine(),
       Banner + EquationPart("y=       1.000000+       2.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      // Fields wider than 15 characters are widened, never cut.
      {"BigCoefficients", BigCoefficients, BigCoefficientsReport, 0, ResultsAfter::Written},
      // The open of "data.txt" fails with "file not found".
      {"MissingDataFile", std::nullopt, Banner + ErrorLine("002", "0020"), 2, ResultsAfter::NotOpened},
      // No point, one point, all X equal: Det is exactly zero, the division for a fails.
      {"EmptyFile", "", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountZero", "0\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountNegative", "-5\r\n1 2 3\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountOne", "1\r\n5\r\n2\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"AllXEqual", "3\r\n1 2 3\r\n2 2 2\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      // Two points: the line through them is written, then So2 divides by N - 2 = 0.
      {"CountTwo", "2\r\n3 5\r\n1 2\r\n",
       Banner + EquationPart("y=       1.000000+       2.000000*x") + ErrorLine("200", "01B1"), 200,
       ResultsAfter::Emptied},
      // Above the capacity of 100 points the count is refused before any value is read.
      {"CountAboveCapacity", "101\r\n", Banner + ErrorLine("201", "0031"), 201, ResultsAfter::Emptied},
      {"InvalidCount", "3.0\r\n1 2 3\r\n1 2 3\r\n", Banner + ErrorLine("106", "0030"), 106,
       ResultsAfter::Emptied},
      {"InvalidY", "3\r\n1 x 3\r\n1 2 3\r\n", Banner + ErrorLine("106", "0032"), 106, ResultsAfter::Emptied},
      {"InvalidX", "3\r\n1 2 3\r\n1 2 3z\r\n", Banner + ErrorLine("106", "0033"), 106, ResultsAfter::Emptied},
      // (2e19)^2 = 4e38 is beyond the largest Real (about 1.7e38): overflow in the
      // square of the SumX2 pass; SumX itself is fine.
      {"OverflowInSumX2", "3\r\n1 2 3\r\n1 2e19 3\r\n", Banner + ErrorLine("205", "0121"), 205,
       ResultsAfter::Emptied},
  };
  return cases;
}

}  // namespace program_cases
