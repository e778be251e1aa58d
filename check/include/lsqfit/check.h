// lsqfit-check's core: what is wrong with a data file for lsqfit, and how to mend it.
//
// Check() takes the bytes of a data file and gives findings and a summary; Mend() gives
// the mended copy that `lsqfit-check --fix` writes.  Both are pure: no file is read or
// written, nothing is printed, and the process is never ended.  The run they describe
// is the program's own run on these bytes, in memory (lsqfit::RunOnBytes): the same
// reading, fit and report.  Both may be called from several threads at once: the
// library serialises its runs.  The CMake target is lsqfit_check (alias lsqfit::check),
// a static, position-independent library on lsqfit::lsqfit.
//
// Stable interface.  A Finding's `kind` identifier (KindId) and `severity` name
// (SeverityName) never change meaning; new kinds may be added.  Messages are English
// text for people and may be reworded.
//
// Places: `offset` counts bytes from the start of the file (0-based); `line` and
// `column` are 1-based.  A line ends with CR LF, CR alone or LF alone (LF CR is two
// line ends), as editors count them; a column counts bytes, so a TAB is one column and
// a UTF-8 character of two bytes two.  A finding about the whole file is at line 1,
// column 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lsqfit/lsqfit.h>

namespace lsqfit::check {

// How much a finding matters.  Error: the run fails (its status is not 0) because of
// it.  Warning: the run ends with status 0 but reads or reports something other than
// the file seems to mean.  Note: does nothing to this run (it is worth knowing).
enum class Severity : std::uint8_t { Note, Warning, Error };

// "note", "warning", "error".
const char* SeverityName(Severity severity);

// What a finding is about.  Each has a stable identifier (KindId, in parentheses).
enum class Kind : std::uint8_t {
  // Encoding and line ends.
  Utf16,             // (utf16) the file is UTF-16, with or without a byte-order mark
  Utf8Bom,           // (utf8-bom) a UTF-8 byte-order mark in front of the count
  LfLineEnds,        // (lf-line-ends) lines end with LF alone: the count's line takes the whole file
  MixedLineEnds,     // (mixed-line-ends) line ends of more than one kind
  // The count against the values.
  NoCount,           // (no-count) the file holds no count: N is 0
  CountNotPositive,  // (count-not-positive) N is 0 or below: no value is read
  CountAboveCapacity,  // (count-above-capacity) N above 100: the run stops before the values
  CountWrapped,      // (count-wrapped) N is the count's low 16 bits, not the count
  OnePoint,          // (one-point) N = 1: no line
  TwoPoints,         // (two-points) N = 2: a line, but no variances
  ValuesOnCountLine,  // (values-on-count-line) numbers after the count on its line, never read
  FewerValues,       // (fewer-values) fewer values than 2N: the rest read as zero
  MoreValues,        // (more-values) more values than 2N: the rest are never read
  EndOfDataMark,     // (end-of-data-mark) the byte 1Ah ends the data before values that follow it
  XyColumns,         // (xy-columns) N lines of two values: x y columns, read as all Y then all X
  // Tokens.
  SplitToken,        // (split-token) a run of characters longer than a token's limit, split in two
  DecimalComma,      // (decimal-comma) a comma as the decimal mark
  ThousandsSeparator,  // (thousands-separator) commas between groups of three digits
  ValueSeparator,    // (value-separator) values joined by commas or semicolons, as CSV files write them
  UnitSuffix,        // (unit-suffix) a number with letters after it, such as a unit
  NonAscii,          // (non-ascii) a token that holds bytes 80h or above
  CountNotInteger,   // (count-not-integer) a count with a decimal point or an exponent
  OutOfRange,        // (out-of-range) a value beyond what the program's numbers hold
  InvalidNumber,     // (invalid-number) any other token that is not a number
  // Precision and the fit.
  TooManyDigits,     // (too-many-digits) more significant digits than the program keeps
  ReadsAsZero,       // (reads-as-zero) a nonzero value below the smallest the program holds
  XAllEqual,         // (x-all-equal) every X is the same: no line
  Overflow,          // (overflow) a sum, product or quotient of the fit beyond the largest number
  IllConditioned,    // (ill-conditioned) X varies little against its size: the sums cancel
  HiddenDigits,      // (hidden-digits) a result that the report prints as zero or with few digits
  RunFails,          // (run-fails) the run fails, for a reason none of the above names
};

// The stable identifier of a kind, as listed above ("lf-line-ends").
const char* KindId(Kind kind);

struct Finding {
  Kind kind;
  Severity severity;
  std::size_t offset;  // where in the file, as under Places above
  std::size_t line;
  std::size_t column;
  std::string message;  // what is wrong and what it does to the run
  std::string fix;      // what to do about it
  std::string command;  // a shell command that mends the file in place; empty when none fits
};

// A token of the file and where it lies.
struct Place {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text;
};

// A result of the fit whose exact value the report's fixed decimals hide.
struct HiddenQuantity {
  std::string name;     // "a", "b", "So2", "Sa2" or "Sb2"
  std::string printed;  // as the report prints it ("0.0000000000")
  std::string exact;    // the exact value in a notation that shows it ("1.234567890e-13")
};

struct Summary {
  std::optional<Place> count;  // the count's token; empty when the file holds none
  int n = 0;                   // N as the run took it
  std::size_t valuesFound = 0;   // tokens after the count's line (up to the byte 1Ah, if any)
  std::size_t valuesNeeded = 0;  // what the run reads: 2N, or 0 when N is not 1 to 100
  std::optional<Place> endOfDataMark;  // the first byte 1Ah, when the file holds one
  int status = 0;          // the run's exit status
  std::string reportLine;  // "Runtime error 106 at 0000:0032." (no line end); empty after status 0
  std::string meaning;     // the report line in words; empty after status 0
  std::optional<Place> cause;  // the token that stopped the run, when one did
  std::vector<std::string> reportLines;  // the report's equation and variance lines, as far as written
  std::vector<HiddenQuantity> hidden;    // results the report hides, with their exact values
};

struct Result {
  std::vector<Finding> findings;  // in the order of their places in the file
  Summary summary;
  lsqfit::RunResult run;  // the program's run on the bytes, as the library gives it
};

// Checks a data file.  `fileName` only goes into the commands of the findings, quoted
// for a POSIX shell where needed.
Result Check(std::span<const std::byte> bytes, std::string_view fileName = "data.txt");
Result Check(std::string_view bytes, std::string_view fileName = "data.txt");

// The exit status of lsqfit-check for one file so checked: 0 when the run ends with
// status 0 and nothing but notes was found, 1 otherwise.
int ExitStatus(const Result& result);

// The lines lsqfit-check prints for a file so checked (each ended by LF): one per finding
// ("FILE:LINE:COLUMN: severity: message"), each followed by a note line with what to do,
// then the summary ("FILE: ...").
std::string Format(const Result& result, std::string_view fileName);

// The mended copy of a data file: CR LF for every line end, no UTF-8 byte-order mark,
// UTF-16 decoded into 8-bit text (ASCII as it is, any other character as UTF-8).  Every
// token keeps its characters and its order; nothing else changes.
struct Mended {
  std::string bytes;
  std::vector<std::string> changes;  // what was changed, in words; empty when nothing was
};
Mended Mend(std::span<const std::byte> bytes);
Mended Mend(std::string_view bytes);

}  // namespace lsqfit::check
