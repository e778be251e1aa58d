// The end sequence, shared by every way a run ends: the results file emptied unless the
// run ends with 0, standard output written out, the report line if the run failed, then
// the exit.  Everything it does is plain code and system calls, so the divide-fault
// hook may run it from a signal handler.
#include "stop.h"

#include <csignal>
#include <cstring>
#include <string_view>

#include "platform.h"
#include "stream.h"
#include "text.h"

RunCode ExitCode = 0;
CodeLocation ErrorLocation = NoLocation;

namespace {

constexpr unsigned StatusMask = 0xFF;  // the exit status is the code's low 8 bits

// Set once the end sequence has begun: a break arriving after that only bounds the time
// the rest may take (platform.h).
volatile std::sig_atomic_t ending = 0;

constexpr std::size_t LineEndLength = 2;  // CR LF

// The report line, preceded by CR LF when the bytes out so far end inside a line.
struct ReportText {
  char chars[LineEndLength + ErrorReportLength];
  std::size_t length;
};

ReportText FormReportText(RunCode code, CodeLocation at, bool lineOpen) {
  ReportText text{};
  if (lineOpen) {
    text.chars[text.length++] = static_cast<char>(CarriageReturn);
    text.chars[text.length++] = static_cast<char>(LineFeed);
  }
  char line[ErrorReportLength];
  const std::size_t length = FormatErrorReport(code, at, line);
  std::memcpy(text.chars + text.length, line, length);
  text.length += length;
  return text;
}

// The order keeps every end bounded: the results file is emptied before anything may
// wait, so that a break whose grace runs out leaves it empty all the same.
[[noreturn]] void RunEndSequence(RunCode code, CodeLocation at) {
  ending = 1;
  ExitCode = code;
  ErrorLocation = at;
  if (ExitCode != 0) DiscardUnfinishedFile();
  CloseStandardStreams();
  if (IsPresent(ErrorLocation)) {
    const ReportText text = FormReportText(ExitCode, ErrorLocation, Output.lineOpen);
    std::size_t stored = 0;
    static_cast<void>(PlatformWrite(StandardOutputHandle, reinterpret_cast<const std::uint8_t*>(text.chars),
                                    text.length, stored));
  }
  PlatformExit(static_cast<int>(ExitCode & StatusMask));
}

void OnBreak() {
  if (!ending) EndProgram(CodeBreak);
}

void OnDivideFault() {
  if (ending) PlatformExit(static_cast<int>(ExitCode & StatusMask));
  StopWithError(CodeDivisionByZero, At::DivideFault);
}

}  // namespace

void ZeroStopState() {
  ExitCode = 0;
  ErrorLocation = NoLocation;
  ending = 0;
}

void InstallHooks() { PlatformInstallHooks(OnBreak, OnDivideFault, DiscardUnfinishedFile); }

void CheckIo(CodeLocation at) {
  if (PendingIoError != 0) StopWithError(PendingIoError, at);
}

void StopWithError(RunCode code, CodeLocation at) { RunEndSequence(code, at); }

void EndProgram(RunCode code) { RunEndSequence(code, NoLocation); }

std::size_t FormatErrorReport(RunCode code, CodeLocation at, char (&line)[ErrorReportLength]) {
  constexpr std::string_view Template = "Runtime error NNN at SSSS:OOOO.\r\n";
  constexpr std::size_t CodeAt = Template.find("NNN"), SegmentAt = Template.find("SSSS"),
                        OffsetAt = Template.find("OOOO"), HexWidth = std::string_view("SSSS").size();
  constexpr unsigned DecimalBase = 10;
  static_assert(Template.size() == ErrorReportLength);
  static_assert(CodeAt != Template.npos && SegmentAt != Template.npos && OffsetAt != Template.npos);
  for (std::size_t i = 0; i < ErrorReportLength; ++i) line[i] = Template[i];
  const unsigned status = code & StatusMask;
  line[CodeAt] = static_cast<char>('0' + status / (DecimalBase * DecimalBase));
  line[CodeAt + 1] = static_cast<char>('0' + status / DecimalBase % DecimalBase);
  line[CodeAt + 2] = static_cast<char>('0' + status % DecimalBase);
  for (std::size_t i = 0; i < HexWidth; ++i) {
    const unsigned shift = static_cast<unsigned>(HexDigitBits * (HexWidth - 1 - i));
    line[SegmentAt + i] = HexDigits[(unsigned{at.segment} >> shift) & HexDigitMask];
    line[OffsetAt + i] = HexDigits[(unsigned{at.offset} >> shift) & HexDigitMask];
  }
  return ErrorReportLength;
}
