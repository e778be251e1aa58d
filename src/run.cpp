// The run sequence and the report.  One straight pass: banner, data, fit, report,
// results table.  Every statement that reads or writes is followed by a check that ends
// the run at its own location when the statement failed; the fit ends the run itself
// on a division by zero or overflow, and every end goes through the end sequence
// (stop.h).
#include "run.h"

#include <cstdint>
#include <string_view>

#include "fit.h"
#include "locations.h"
#include "output.h"
#include "reader.h"
#include "real.h"
#include "results.h"
#include "stop.h"
#include "stream.h"
#include "version.h"

void (*WatchReading)(ReadStatement statement, const TextStream& data) = nullptr;

namespace {

constexpr char DataFileName[] = "data.txt";

constexpr std::string_view TitleText =
    "Program for calculation of equation coefficients by least squares method.";
// The credit lines, each with the location of its check.
struct CreditLine {
  std::string_view text;
  CodeLocation at;
};
constexpr CreditLine CreditLines[] = {
    {"Input: data.txt (the count N, then N values of Y, then N values of X).", At::CreditLine1},
    {"Output: the line y = a + b*x and the variances of the fit.", At::CreditLine2},
    {"lsqfit " LSQFIT_VERSION, At::CreditLine3},
};

// Field layout of the report's numbers.
constexpr std::int16_t CoefficientWidth = 15;
constexpr std::int16_t CoefficientDecimals = 6;
constexpr std::int16_t VarianceWidth = 10;
constexpr std::int16_t VarianceDecimals = 10;

TextStream DataFile;

void BlankLine(CodeLocation at) {
  WriteChar(Output, ' ', 0);
  EndLine(Output);
  CheckIo(at);
}

void TextLine(std::string_view text, CodeLocation at) {
  WriteText(Output, text, 0);
  EndLine(Output);
  CheckIo(at);
}

void VarianceLine(std::string_view label, Real value, CodeLocation at) {
  WriteText(Output, label, 0);
  WriteReal(Output, value, VarianceWidth, VarianceDecimals);
  EndLine(Output);
  CheckIo(at);
}

void Watch(ReadStatement statement) {
  if (WatchReading != nullptr) WatchReading(statement, DataFile);
}

// The count's low 16 bits, as a 16-bit two's-complement number.
Integer LowSixteenBits(std::int32_t count) {
  constexpr std::uint32_t LowBits = 0xFFFFu;
  return static_cast<Integer>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(count) & LowBits));
}

}  // namespace

void ZeroProgramState() {
  ZeroStopState();
  ZeroStreamState();
  ZeroFitState();
  ZeroResultFileState();
  DataFile = TextStream{};
}

void RunProgram() {
  InstallHooks();
  BindStandardStreams();

  BlankLine(At::BannerBlank1);
  BlankLine(At::BannerBlank2);
  BlankLine(At::BannerBlank3);
  TextLine(TitleText, At::TitleLine);
  for (const CreditLine& line : CreditLines) TextLine(line.text, line.at);

  BindFile(DataFile, DataFileName);
  OpenForReading(DataFile);
  CheckIo(At::OpenDataFile);

  OpenResultFile(DataFile);
  CheckIo(At::OpenResultFile);

  N = LowSixteenBits(ReadInteger(DataFile));
  Watch(ReadStatement::Count);
  SkipToNextLine(DataFile);
  Watch(ReadStatement::LineSkip);
  CheckIo(At::ReadCount);
  // The points have room for MaxPoints; a larger count is refused before any value is read.
  if (N > MaxPoints) StopWithError(CodeRangeCheck, At::CountAboveCapacity);

  for (I = 1; I <= N; ++I) {
    Y[I] = ReadReal(DataFile);
    Watch(ReadStatement::ValueOfY);
    CheckIo(At::ReadY);
  }
  for (I = 1; I <= N; ++I) {
    X[I] = ReadReal(DataFile);
    Watch(ReadStatement::ValueOfX);
    CheckIo(At::ReadX);
  }

  FitCoefficients();

  BlankLine(At::ResultBlankLine);
  TextLine("We obtain the following result:", At::ResultHeadingLine);

  WriteText(Output, "y=", 0);
  WriteReal(Output, Fit.a, CoefficientWidth, CoefficientDecimals);
  WriteChar(Output, RealCompare(Fit.b, RealZero) < 0 ? '-' : '+', 0);
  WriteReal(Output, RealAbs(Fit.b), CoefficientWidth, CoefficientDecimals);
  WriteText(Output, "*x", 0);
  EndLine(Output);
  CheckIo(At::EquationLine);

  BlankLine(At::VarianceBlankLine);

  FitVariances();

  TextLine("Variances of values scattering:", At::VarianceHeadingLine);
  VarianceLine("So2=", Scatter.So2, At::So2Line);
  VarianceLine("Sa2=", Scatter.Sa2, At::Sa2Line);
  VarianceLine("Sb2=", Scatter.Sb2, At::Sb2Line);

  CloseFile(DataFile);
  CheckIo(At::CloseDataFile);

  WriteResultTable();
  CheckIo(At::ResultTable);
  CloseResultFile();
  CheckIo(At::CloseResultFile);

  EndProgram(0);
}
