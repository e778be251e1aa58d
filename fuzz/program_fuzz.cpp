// Fuzz target for the whole program, in process on the in-memory host (no file is
// written): every input is "data.txt" of one run through the library, and the run's
// outcome is held to what every run promises; then the reader's checks read it again
// statement by statement (reading_checks.cpp).  A run's promises:
//  - the status is 0 or a code a run in memory can end with (106, 200, 201, 205);
//  - standard output is the report's lines, in order, as far as the run got (the
//    banner exactly; then the result and variance lines in their shapes), followed,
//    when the status is not 0, by the run-time error line of that status at a location
//    that belongs to the lines written before it;
//  - results.txt is the whole table exactly when the status is 0 (and empty otherwise),
//    its N the count read, each value the exact value of its bytes.
#include <lsqfit/lsqfit.h>

#include "checks.h"
#include "report_cases.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using program_cases::Banner;
constexpr std::string_view ResultHeading = " \r\nWe obtain the following result:\r\n";
constexpr std::string_view VarianceHeading = "Variances of values scattering:\r\n";

// Takes `expected` from the front of `text`; false if it is not there.
bool Take(std::string_view& text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

// A fixed-point number as the report writes it: an optional "-", digits, "." and
// exactly `decimals` digits.
bool TakeNumber(std::string_view& text, std::size_t decimals) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t digitsFrom = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digitsFrom || at >= text.size() || text[at] != '.') return false;
  ++at;
  for (std::size_t i = 0; i < decimals; ++i, ++at) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  }
  text.remove_prefix(at);
  return true;
}

// A number right-aligned in a field of `width`: spaces, then the number.
bool TakeField(std::string_view& text, std::size_t width, std::size_t decimals) {
  const std::size_t before = text.size();
  std::size_t spaces = 0;
  while (spaces < text.size() && text[spaces] == ' ') ++spaces;
  text.remove_prefix(spaces);
  if (!TakeNumber(text, decimals)) return false;
  const std::size_t taken = before - text.size();
  // Spaces only where the number is shorter than the field.
  return spaces == 0 || taken == width;
}

bool TakeEquationLine(std::string_view& text) {
  return Take(text, "y=") && TakeField(text, 15, 6) && (Take(text, "+") || Take(text, "-")) &&
         text.substr(0, 1) != "-" && TakeField(text, 15, 6) && Take(text, "*x\r\n");
}

bool TakeVarianceLine(std::string_view& text, std::string_view label) {
  return Take(text, label) && TakeField(text, 10, 10) && Take(text, "\r\n");
}

// How far the report got: the number of its lines written whole, 7 (the banner) to 15.
int ReportLines(std::string_view& text) {
  FUZZ_CHECK(Take(text, Banner));
  if (!Take(text, ResultHeading)) return 7;
  FUZZ_CHECK(TakeEquationLine(text));
  if (!Take(text, " \r\n")) return 10;
  if (!Take(text, VarianceHeading)) return 11;
  int lines = 12;
  for (std::string_view label : {"So2=", "Sa2=", "Sb2="}) {
    if (!TakeVarianceLine(text, label)) return lines;
    ++lines;
  }
  return lines;
}

// The offsets of the run sequence's locations that a run in memory can stop at, with
// the number of report lines written before each; 0 for a location of the fit.
int LinesBefore(unsigned offset) {
  if (offset == 0x0030 || offset == 0x0031 || offset == 0x0032 || offset == 0x0033) return 7;
  if (offset >= 0x0111 && offset <= 0x0191) return 7;   // the line's coefficients
  if (offset >= 0x01A1 && offset <= 0x01D5) return 11;  // the variances
  return -1;
}

// The exact value of a results.txt `bytes` cell, as the layout defines it.
double BytesValue(std::string_view cell) {
  FUZZ_CHECK(cell.size() == 17);
  unsigned byte[6];
  for (int i = 0; i < 6; ++i) {
    const std::string two(cell.substr(static_cast<std::size_t>(3 * i), 2));
    byte[i] = static_cast<unsigned>(std::strtoul(two.c_str(), nullptr, 16));
    if (i < 5) FUZZ_CHECK(cell[static_cast<std::size_t>(3 * i + 2)] == ' ');
  }
  if (byte[0] == 0) return 0.0;
  std::uint64_t fraction = byte[5] & 0x7Fu;
  for (int i = 4; i >= 1; --i) fraction = fraction << 8 | byte[i];
  double value = 1.0 + static_cast<double>(fraction) / static_cast<double>(std::uint64_t{1} << 39);
  for (int e = static_cast<int>(byte[0]) - 129; e > 0; --e) value *= 2;
  for (int e = static_cast<int>(byte[0]) - 129; e < 0; ++e) value /= 2;
  return (byte[5] & 0x80u) != 0 ? -value : value;
}

// The next line of `table` without its CR LF.
std::string_view TakeLine(std::string_view& table) {
  const std::size_t end = table.find("\r\n");
  FUZZ_CHECK(end != std::string_view::npos);
  const std::string_view line = table.substr(0, end);
  table.remove_prefix(end + 2);
  return line;
}

void CheckTable(const lsqfit::RunResult& run) {
  std::string_view table = run.results;
  FUZZ_CHECK(TakeLine(table) == "quantity,value,bytes");
  FUZZ_CHECK(TakeLine(table) == "N," + std::to_string(run.n) + ",");
  const double quantities[] = {*run.a, *run.b, *run.sumR2, *run.so2, *run.sa2, *run.sb2};
  int i = 0;
  for (std::string_view name : {"a,", "b,", "SumR2,", "So2,", "Sa2,", "Sb2,"}) {
    std::string_view row = TakeLine(table);
    FUZZ_CHECK(Take(row, name));
    const std::size_t comma = row.find(',');
    FUZZ_CHECK(comma != std::string_view::npos);
    const std::string value(row.substr(0, comma));
    const double bytes = BytesValue(row.substr(comma + 1));
    FUZZ_CHECK(std::strtod(value.c_str(), nullptr) == bytes);
    FUZZ_CHECK(bytes == quantities[i++]);
  }
  FUZZ_CHECK(table.empty());
}

}  // namespace

void CheckWholeRun(const std::uint8_t* data, std::size_t size) {
  const lsqfit::RunResult run = lsqfit::RunOnBytes(data, size);
  const int status = run.status;
  FUZZ_CHECK(status == 0 || status == 106 || status == 200 || status == 201 || status == 205);

  std::string_view report = run.report;
  const int lines = ReportLines(report);
  if (status == 0) {
    FUZZ_CHECK(lines == 15 && report.empty());
    FUZZ_CHECK(run.code == 0 && run.location.empty());
    FUZZ_CHECK(run.a && run.b && run.sumR2 && run.so2 && run.sa2 && run.sb2);
    CheckTable(run);
    return;
  }
  FUZZ_CHECK(run.results.empty());
  FUZZ_CHECK(run.code == status && run.location.size() == 9 && run.location.substr(0, 5) == "0000:");
  const std::string line = "Runtime error " + std::to_string(1000 + status).substr(1) + " at " + run.location + ".\r\n";
  FUZZ_CHECK(report == line);
  const unsigned offset = static_cast<unsigned>(std::strtoul(run.location.c_str() + 5, nullptr, 16));
  FUZZ_CHECK(LinesBefore(offset) == lines);
  if (status == 201) FUZZ_CHECK(offset == 0x0031 && run.n > 100);
  if (status == 106) FUZZ_CHECK(offset >= 0x0030 && offset <= 0x0033);
  FUZZ_CHECK(run.y.size() <= 100 && run.x.size() <= run.y.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckWholeRun(data, size);
  CheckReading(data, size);
  return 0;
}
