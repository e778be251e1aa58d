// The results file, "results.txt": the run's numbers for other programs, exactly.
//
// Lines end with CR LF:
//   quantity,value,bytes
//   N,<N>,
//   <name>,<value>,<bytes>      for a, b, SumR2, So2, Sa2, Sb2
// where value is the shortest decimal text that reads back, as an IEEE double, to
// exactly the Real (every Real is exactly a double), and bytes is the Real's six bytes
// as two-digit upper-case hexadecimal numbers separated by single spaces, byte 0 first.
// The bytes hold spaces so that no reader of comma-separated files takes them for a
// number.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "fit.h"
#include "real.h"
#include "stream.h"

extern TextStream ResultFile;

// Closes ResultFile's binding: no results file until the run opens one.  Part of the
// run's start-up.
void ZeroResultFileState();

// Binds ResultFile to "results.txt" and opens it for writing a new table: created, or
// emptied unless it is the file `dataFile` reads (then 5 is recorded and it is left as
// it is).  Until the run ends with status 0 the end sequence keeps it empty.
void OpenResultFile(const TextStream& dataFile);

// Writes the whole table, from N and the results of the fit, with one host call.
void WriteResultTable();

// The rows after the count, in this order.
inline constexpr std::size_t ResultRows = 6;
inline constexpr std::string_view ResultNames[ResultRows] = {"a", "b", "SumR2", "So2", "Sa2", "Sb2"};

// The longest texts of the table, from which its capacity follows.
inline constexpr std::string_view ResultTableHeader = "quantity,value,bytes";
inline constexpr std::size_t ResultLineEndLength = 2;  // CR LF
// A sign and the digits of the widest Integer, "-32768".
inline constexpr std::size_t LongestCountText = 1 + std::numeric_limits<Integer>::digits10 + 1;
inline constexpr std::size_t LongestQuantityName = 5;  // "SumR2"
// The shortest text that reads back as a double has at most max_digits10 (17)
// significant digits, and it is the shorter of the fixed and the scientific form.  The
// decimal exponent of a Real lies in -39..38, two digits, so the scientific form is
// longest: "-d.dddddddddddddddde-39", a sign, the digits, a point and "e-39".
inline constexpr int LongestDecimalExponent = MaxDecimalScale + 1;
inline constexpr std::size_t LongestValueText = 1 + std::numeric_limits<double>::max_digits10 + 1 + 4;
inline constexpr std::size_t BytesText = 3 * RealBytes - 1;  // "XX XX XX XX XX XX"
inline constexpr std::size_t LongestCountRow = 2 + LongestCountText + 1 + ResultLineEndLength;  // "N," count ","
inline constexpr std::size_t LongestResultRow =
    LongestQuantityName + 1 + LongestValueText + 1 + BytesText + ResultLineEndLength;  // name "," value "," bytes
inline constexpr std::size_t ResultTableCapacity =
    ResultTableHeader.size() + ResultLineEndLength + LongestCountRow + ResultRows * LongestResultRow;

struct ResultTable {
  char chars[ResultTableCapacity];  // the table is the first `length`
  std::size_t length;
  std::string_view view() const { return {chars, length}; }
};

// The table for the count n, a and b of `fit` and the four quantities of `scatter`: the
// header, the N row and the six rows of the layout above.  No row is ever written past
// the capacity.
ResultTable FormatResultTable(Integer n, const Coefficients& fit, const Variances& scatter);

// Closes the results file.
void CloseResultFile();
