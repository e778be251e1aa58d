// The end sequence, shared by every way a run ends: standard output written out, the
// results file emptied unless the run ends with 0, the report line if the run failed,
// then the exit.  Everything it does is plain code and system calls, so the divide-fault
// hook may run it from a signal handler.
#include "stop.h"

#include <csignal>

#include "platform.h"
#include "stream.h"
#include "text.h"

RunCode ExitCode = 0;
CodeLocation ErrorLocation = NoLocation;

namespace {

constexpr unsigned StatusMask = 0xFF;  // the exit status is the code's low 8 bits

// Set once the end sequence has begun: a break arriving after that changes nothing.
volatile std::sig_atomic_t ending = 0;

[[noreturn]] void RunEndSequence(RunCode code, CodeLocation at) {
  ending = 1;
  ExitCode = code;
  ErrorLocation = at;
  // A report cut short is a failure, even when everything before it succeeded.
  const RunCode writeOut = CloseStandardStreams();
  if (ExitCode == 0 && writeOut != 0) {
    ExitCode = writeOut;
    ErrorLocation = At::FinalFlush;
  }
  if (ExitCode != 0) DiscardUnfinishedFile();
  if (IsPresent(ErrorLocation)) {
    char line[ErrorReportLength];
    PlatformWriteDirect(line, FormatErrorReport(ExitCode, ErrorLocation, line));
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

void InstallHooks() { PlatformInstallHooks(OnBreak, OnDivideFault); }

void CheckIo(CodeLocation at) {
  if (PendingIoError != 0) StopWithError(PendingIoError, at);
}

void StopWithError(RunCode code, CodeLocation at) { RunEndSequence(code, at); }

void EndProgram(RunCode code) { RunEndSequence(code, NoLocation); }

std::size_t FormatErrorReport(RunCode code, CodeLocation at, char (&line)[ErrorReportLength]) {
  constexpr char Template[] = "Runtime error NNN at SSSS:OOOO.\r\n";
  constexpr std::size_t CodeAt = 14, SegmentAt = 21, OffsetAt = 26, HexWidth = 4;
  static_assert(sizeof Template - 1 == ErrorReportLength);
  for (std::size_t i = 0; i < ErrorReportLength; ++i) line[i] = Template[i];
  const unsigned status = code & StatusMask;
  line[CodeAt] = static_cast<char>('0' + status / 100);
  line[CodeAt + 1] = static_cast<char>('0' + status / 10 % 10);
  line[CodeAt + 2] = static_cast<char>('0' + status % 10);
  for (std::size_t i = 0; i < HexWidth; ++i) {
    const unsigned shift = static_cast<unsigned>(HexDigitBits * (HexWidth - 1 - i));
    line[SegmentAt + i] = HexDigits[(unsigned{at.segment} >> shift) & HexDigitMask];
    line[OffsetAt + i] = HexDigits[(unsigned{at.offset} >> shift) & HexDigitMask];
  }
  return ErrorReportLength;
}
