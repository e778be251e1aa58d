// The meanings follow the program's documented tables of codes and locations.
#include "outcome.h"

#include <charconv>

namespace lsqfit::check {

namespace {

// "SSSS:OOOO": four hexadecimal digits, a colon, four more.
constexpr std::size_t LocationLength = 9;
constexpr std::size_t OffsetStart = 5;
constexpr int Hexadecimal = 16;

// Locations of the run sequence, by their offsets.
constexpr std::uint16_t OpenDataFile = 0x0020;
constexpr std::uint16_t ReadCount = 0x0030;
constexpr std::uint16_t CountAboveCapacity = 0x0031;
constexpr std::uint16_t ReadY = 0x0032;
constexpr std::uint16_t ReadX = 0x0033;
constexpr std::uint16_t AQuotient = 0x0181;
constexpr std::uint16_t So2Quotient = 0x01B1;

// The fit's steps: offsets 01sn, step s, its n-th operation.
struct Step {
  std::uint16_t first, last;
  const char* name;
};
constexpr Step FitSteps[] = {
    {0x0111, 0x0111, "SumX, the sum of X"},
    {0x0121, 0x0121, "the square of an X, for SumX2"},
    {0x0122, 0x0122, "SumX2, the sum of the squares of X"},
    {0x0131, 0x0131, "SumY, the sum of Y"},
    {0x0141, 0x0141, "a product X*Y, for SumXY"},
    {0x0142, 0x0142, "SumXY, the sum of the products X*Y"},
    {0x0151, 0x0153, "Det = N*SumX2 - SumX^2"},
    {0x0161, 0x0163, "NumA = SumY*SumX2 - SumX*SumXY"},
    {0x0171, 0x0173, "NumB = N*SumXY - SumX*SumY"},
    {0x0181, 0x0181, "a = NumA / Det"},
    {0x0191, 0x0191, "b = NumB / Det"},
    {0x01A1, 0x01A5, "SumR2, the sum of the squared residuals (Y - a) - b*X"},
    {0x01B1, 0x01B1, "So2 = SumR2 / (N - 2)"},
    {0x01C1, 0x01C5, "Sa2 = So2*SumX2 / Det"},
    {0x01D1, 0x01D5, "Sb2 = N*So2 / Det"},
};

// The codes the meanings tell apart.
constexpr int FileNotFound = 2;
constexpr int InvalidNumber = 106;
constexpr int DivisionByZero = 200;
constexpr int RangeCheck = 201;
constexpr int Overflow = 205;

// The codes' meanings, as the program's table of codes gives them.
struct Code {
  int code;
  const char* meaning;
};
constexpr Code Codes[] = {
    {FileNotFound, "data.txt not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid handle"},
    {101, "disk write error"},
    {106, "invalid number in data.txt"},
    {152, "drive not ready"},
    {160, "write fault"},
    {161, "read fault"},
    {162, "a failure of the operating system"},
    {200, "division by zero"},
    {201, "more than 100 points"},
    {205, "floating-point overflow"},
};


// The code's meaning from the table; the plain number for a code it lacks.
std::string CodeMeaning(int code) {
  for (const Code& c : Codes) {
    if (c.code == code) return c.meaning;
  }
  return "run-time code " + std::to_string(code);
}

}  // namespace

std::optional<std::uint16_t> LocationOffset(std::string_view location) {
  if (location.size() != LocationLength || location[OffsetStart - 1] != ':') return std::nullopt;
  unsigned value = 0;
  const char* first = location.data() + OffsetStart;
  const auto [end, error] = std::from_chars(first, location.data() + location.size(), value, Hexadecimal);
  if (error != std::errc() || end != location.data() + location.size()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> FitStep(std::uint16_t offset) {
  for (const Step& step : FitSteps) {
    if (offset >= step.first && offset <= step.last) return step.name;
  }
  return std::nullopt;
}

std::string Meaning(int code, std::string_view location, int n, std::size_t valueIndex) {
  const std::uint16_t at = LocationOffset(location).value_or(0);
  const std::string index = std::to_string(valueIndex);
  if (code == InvalidNumber && at == ReadCount) return "invalid number: the count is not a valid integer";
  if (code == InvalidNumber && at == ReadY) return "invalid number: Y[" + index + "] is not a valid number";
  if (code == InvalidNumber && at == ReadX) return "invalid number: X[" + index + "] is not a valid number";
  if (code == RangeCheck && at == CountAboveCapacity) {
    return "more than 100 points: the count N = " + std::to_string(n) + " is refused before any value is read";
  }
  if (code == FileNotFound && at == OpenDataFile) return "data.txt not found";
  const std::optional<std::string> step = FitStep(at);
  if (code == DivisionByZero && at == AQuotient) {
    const char* why = n <= 0    ? "no point was read"
                      : n == 1 ? "one point gives no line"
                               : "the values of X give no two different points";
    return "division by zero in a = NumA / Det: Det = N*SumX2 - SumX^2 is zero, as " + std::string(why) + " (N = " +
           std::to_string(n) + ")";
  }
  if (code == DivisionByZero && at == So2Quotient) {
    return "division by zero in So2 = SumR2 / (N - 2): two points give the line but no variances";
  }
  if (code == DivisionByZero && step) return "division by zero in " + *step;
  if (code == Overflow && step) return "overflow in " + *step + ": a result of 2^127 (about 1.7e38) or more";
  return CodeMeaning(code);
}

}  // namespace lsqfit::check
