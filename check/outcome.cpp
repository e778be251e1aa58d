// The meanings follow the program's documented tables of codes and locations.
#include "outcome.h"

#include <charconv>

namespace lsqfit::check {

namespace {

// "SSSS:OOOO": four hexadecimal digits, a colon, four more.
constexpr std::size_t LocationLength = 9;
// The first offset digit's index: the colon stands just before it, at index 4.
constexpr std::size_t OffsetStart = 5;
constexpr int Hexadecimal = 16;

// The fit's steps, each from its first operation's location to its last one's.
struct Step {
  // Both ends belong to the step. A step of a single operation has the same location twice.
  CodeLocation first, last;
  const char* name;
};
constexpr Step FitSteps[] = {
    {At::SumXAdd, At::SumXAdd, "SumX, the sum of X"},
    {At::SumX2Square, At::SumX2Square, "the square of an X, for SumX2"},
    {At::SumX2Add, At::SumX2Add, "SumX2, the sum of the squares of X"},
    {At::SumYAdd, At::SumYAdd, "SumY, the sum of Y"},
    {At::SumXYProduct, At::SumXYProduct, "a product X*Y, for SumXY"},
    {At::SumXYAdd, At::SumXYAdd, "SumXY, the sum of the products X*Y"},
    {At::DetSquare, At::DetDifference, "Det = N*SumX2 - SumX^2"},
    {At::NumASecondProduct, At::NumADifference, "NumA = SumY*SumX2 - SumX*SumXY"},
    {At::NumBSecondProduct, At::NumBDifference, "NumB = N*SumXY - SumX*SumY"},
    {At::AQuotient, At::AQuotient, "a = NumA / Det"},
    {At::BQuotient, At::BQuotient, "b = NumB / Det"},
    {At::ResidualSlopeTerm, At::SumR2Add, "SumR2, the sum of the squared residuals (Y - a) - b*X"},
    {At::So2Quotient, At::So2Quotient, "So2 = SumR2 / (N - 2)"},
    {At::Sa2DetSquare, At::Sa2Quotient, "Sa2 = So2*SumX2 / Det"},
    {At::Sb2DetSquare, At::Sb2Quotient, "Sb2 = N*So2 / Det"},
};

// The codes' meanings, as the program's table of codes gives them.
struct Code {
  RunCode code;
  const char* meaning;
};
constexpr Code Codes[] = {
    {CodeFileNotFound, "data.txt not found"},
    {CodePathNotFound, "path not found"},
    {CodeTooManyOpenFiles, "too many open files"},
    {CodeAccessDenied, "access denied"},
    {CodeInvalidHandle, "invalid handle"},
    {CodeDiskWriteError, "disk write error"},
    {CodeInvalidNumber, "invalid number in data.txt"},
    {CodeDriveNotReady, "drive not ready"},
    {CodeWriteFault, "write fault"},
    {CodeReadFault, "read fault"},
    {CodeGeneralFailure, "a failure of the operating system"},
    {CodeDivisionByZero, "division by zero"},
    {CodeRangeCheck, "more than 100 points"},
    {CodeOverflow, "floating-point overflow"},
};

// The code's meaning from the table; the plain number for a code it lacks.
std::string CodeMeaning(int code) {
  for (const Code& c : Codes) {
    if (c.code == code) return c.meaning;
  }
  return "run-time code " + std::to_string(code);
}

}  // namespace

// Checks the length and the colon first, so that exactly four characters are left for the parse:
// "0000:0181" gives 0x0181, while a text of another length gives nothing.
std::optional<std::uint16_t> LocationOffset(std::string_view location) {
  if (location.size() != LocationLength || location[OffsetStart - 1] != ':') return std::nullopt;
  unsigned value = 0;
  const char* first = location.data() + OffsetStart;
  // from_chars takes no leading blank, no "0x" and, for an unsigned value, no sign. It also stops
  // quietly at the first character that is no digit: "01G1" would parse as 01, so the end must be
  // compared too.
  const auto [end, error] = std::from_chars(first, location.data() + location.size(), value, Hexadecimal);
  if (error != std::errc() || end != location.data() + location.size()) return std::nullopt;
  // Four hexadecimal digits reach at most FFFFh, so the cast loses nothing.
  return static_cast<std::uint16_t>(value);
}

// An empty optional equals no offset, so a text that is no location gives false here.
bool IsLocation(std::string_view location, CodeLocation at) {
  return at.segment == 0 && LocationOffset(location) == at.offset;
}

std::optional<std::string> FitStep(std::uint16_t offset) {
  for (const Step& step : FitSteps) {
    if (offset >= step.first.offset && offset <= step.last.offset) return step.name;
  }
  return std::nullopt;
}

// Goes from the particular to the general: first a code at one known location, then a code within
// a step of the fit, last the code alone. The first match returns, so a new particular case
// belongs above the general ones.
std::string Meaning(int code, std::string_view location, int n, std::size_t valueIndex) {
  // A text that is no location counts as offset 0 from here on.
  const std::uint16_t at = LocationOffset(location).value_or(0);
  const std::string index = std::to_string(valueIndex);
  if (code == CodeInvalidNumber && at == At::ReadCount.offset) return "invalid number: the count is not a valid integer";
  if (code == CodeInvalidNumber && at == At::ReadY.offset) return "invalid number: Y[" + index + "] is not a valid number";
  if (code == CodeInvalidNumber && at == At::ReadX.offset) return "invalid number: X[" + index + "] is not a valid number";
  if (code == CodeRangeCheck && at == At::CountAboveCapacity.offset) {
    return "more than 100 points: the count N = " + std::to_string(n) + " is refused before any value is read";
  }
  if (code == CodeFileNotFound && at == At::OpenDataFile.offset) return "data.txt not found";
  const std::optional<std::string> step = FitStep(at);
  // Must come before the general division message below: this location is also one of FitSteps,
  // and that message would give the step without the reason.
  if (code == CodeDivisionByZero && at == At::AQuotient.offset) {
    // Det is zero in each case: without points all sums are 0; one point X = 3 gives 1*9 - 3^2 =
    // 0; two points with X = 2 give 2*8 - 4^2 = 0.
    const char* why = n <= 0    ? "no point was read"
                      : n == 1 ? "one point gives no line"
                               : "the values of X give no two different points";
    return "division by zero in a = NumA / Det: Det = N*SumX2 - SumX^2 is zero, as " + std::string(why) + " (N = " +
           std::to_string(n) + ")";
  }
  // With N = 2 the divisor N - 2 is 0.
  if (code == CodeDivisionByZero && at == At::So2Quotient.offset) {
    return "division by zero in So2 = SumR2 / (N - 2): two points give the line but no variances";
  }
  // The step is empty outside the fit, so it is tested before it is dereferenced, here and for the
  // overflow.
  if (code == CodeDivisionByZero && step) return "division by zero in " + *step;
  if (code == CodeOverflow && step) return "overflow in " + *step + ": a result of 2^127 (about 1.7e38) or more";
  // Every other pair of code and location gets the table's meaning, or the plain number.
  return CodeMeaning(code);
}

}  // namespace lsqfit::check
