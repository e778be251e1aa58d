// What the finished program gives for its data files, independent of how it is run (as
// a process or in memory): the report's lines, the run-time error line, the results
// table, and the table of report cases (a data file with its standard output, status
// and results.txt).
//
// The expected report lines are the documented figures for these point sets; the
// locations in the run-time error lines are the program's documented table
// (locations.h, the README); the results tables are derived from the exact values of
// the fit (see FourPointsTable).  None of it comes from the program's own output.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace program_cases {

inline constexpr char CrLf[] = "\r\n";

// The program's standard output blocks: a file or a pipe receives the report in
// blocks of this many bytes, and the rest when the run ends.
inline constexpr std::size_t BlockSize = 128;

// The exit status of a break (SIGINT, SIGTERM, SIGHUP).
inline constexpr int BreakStatus = 255;

// Joins the lines, each followed by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines);

// The first `length` bytes of `text` (all of it when shorter).
std::string Prefix(const std::string& text, std::size_t length);

// Report lines 1 to 7 (228 bytes).
inline constexpr char Banner[] =
    " \r\n \r\n \r\n"
    "Program for calculation of equation coefficients by least squares method.\r\n"
    "Input: data.txt (the count N, then N values of Y, then N values of X).\r\n"
    "Output: the line y = a + b*x and the variances of the fit.\r\n"
    "lsqfit 1.0\r\n";

// Report lines 8 to 11, around the given equation line.
std::string EquationPart(std::string_view equation);

// Report lines 12 to 15.
std::string VariancePart(std::string_view so2, std::string_view sa2, std::string_view sb2);

// The run-time error report line for `code` (three digits) at 0000:`offset`.
std::string ErrorLine(std::string_view code, std::string_view offset);

// The report line as it is written after the bytes `out` of standard output: it starts
// a line, so CR LF goes first when `out` ends inside one.
std::string ErrorLineAfter(std::string_view out, std::string_view code, std::string_view offset);

// The four-point example: N = 4, Y = 3 5 6 9, X = 1 2 3 4, CR LF line ends.
//
// Its report is 391 bytes: the banner (lines 1-7) ends at byte 227, lines 8-9 at 263,
// the equation line at 300, lines 11-12 at 336, and the So2, Sa2 and Sb2 lines (18
// bytes each) at 354, 372 and 390.  Byte 127, the last of the first block, is in the
// first credit line (0014); byte 255 in "We obtain the following result:" (0041); byte
// 383 in the Sb2 line (0047); bytes 384-390 are the report's last write-out (0053).
inline constexpr char FourPoints[] = "4\r\n3 5 6 9\r\n1 2 3 4\r\n";
extern const std::string FourPointsReport;

// The results table of the four-point example: expected rows derived independently from
// the exact Real values of the fit (exponent byte and 40-bit significand):
//   a = 1 (81h, 8000000000h), b = (81h, F333333333h), SumR2 = (80h, B333333331h),
//   So2 = (7Fh, B333333331h), Sa2 = (80h, 8666666665h), Sb2 = (7Dh, 8F5C28F5C1h).
// The bytes column is byte 0 = exponent, bytes 1..5 = (significand - 2^39) little
// endian, sign in bit 7 of byte 5, each as two hex digits, separated by spaces.  The
// value column was produced offline with Python: v = Fraction(significand, 2**39) *
// 2**(exponent - 129), checked Fraction(float(v)) == v, then repr(float(v)), the
// shortest text that reads back to the same double ("1.0" written as its shortest form
// "1").
extern const std::string FourPointsTable;

// The four-point example with Y reversed (same X).  Its table, derived as FourPointsTable:
//   a = 10.5 (84h, A800000000h), b = -(81h, F333333333h), SumR2 = (80h, B333333332h),
//   So2 = (7Fh, B333333332h), Sa2 = (80h, 8666666666h), Sb2 = (7Dh, 8F5C28F5C2h).
inline constexpr char FourPointsReversed[] = "4\r\n9 6 5 3\r\n1 2 3 4\r\n";
extern const std::string FourPointsReversedTable;

// Four points whose equation line is 38 bytes wider, so that byte 383 falls in the So2
// line: X = -1 -1 1 1, Y = 0 0 c c with c the Real read from 2.46913578025e26.  Every
// step of the fit is exact (sums of c, doubling, N = 4, SumX = 0, SumX2 = 4, Det = 16,
// NumA = NumB = 8c), so a = b = c/2, every residual is zero and so are the variances.
// c/2 is 1.234567890125e26 within 2^-40 relative (the reading's rounding), far from a
// rounding boundary at 11 significant digits: both fields print as
// 123456789010000000000000000.000000 (34 characters, 19 wider than the field).  The
// equation line is then 75 bytes (bytes 264-338), lines 11-12 end at 374, and the So2
// line holds bytes 375-392.
inline constexpr char BigCoefficients[] = "4\r\n0 0 2.46913578025e26 2.46913578025e26\r\n-1 -1 1 1\r\n";
extern const std::string BigCoefficientsReport;

// 100 points (the capacity) on the line y = 1 + 2x, x = 1..100: every sum, product
// and quotient is an integer below 2^40 (NumA = 8332500 = Det, NumB = 16665000), so
// the fit is exact: a = 1, b = 2, every residual and variance zero.
std::string HundredPointsOnALine();

// What the run leaves in "results.txt".  The program creates (or empties) it right
// after "data.txt" has been opened, and fills it only at the normal end.
enum class ResultsAfter {
  NotOpened,  // the run stopped before: an earlier file is untouched, none is created
  Emptied,    // the run stopped after creating it: it exists with 0 bytes
  Written,    // normal end: the table
};

// An earlier run's "results.txt", put there by a case to see whether the run keeps it.
inline constexpr char StaleResults[] = "stale results from an earlier run\r\n";

// The first line of every results table.
inline constexpr char ResultsHeader[] = "quantity,value,bytes\r\n";

// Checks "results.txt" (nullopt: there is none) after a run that began with
// `StaleResults` in it, Written for a run of the four-point example; a mismatch fails
// the current test.
void ExpectResults(ResultsAfter expected, const std::optional<std::string>& results);

// One data file and what a run on it gives.
struct ReportCase {
  const char* name;                 // for test names: letters and digits only
  std::optional<std::string> data;  // nullopt: no "data.txt"
  std::string expectedOut;          // standard output, byte for byte
  int expectedStatus;
  ResultsAfter results;             // Written: a table that starts with ResultsHeader
};

// The table of report cases: every way the report can end, each with one data file.
const std::vector<ReportCase>& ReportCases();

}  // namespace program_cases
