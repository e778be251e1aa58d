// The end sequence, shared by every way a run ends: standard output written out, the
// saved signal dispositions put back, the report line if the run failed, then the exit.
// Everything it does is plain code and system calls, so the divide-fault hook may run
// it from a signal handler.
#include "stop.h"

#include "output.h"
#include "platform.h"

std::uint16_t PendingIoError = 0;
std::uint16_t ExitCode = 0;
CodeLocation ErrorLocation = NoLocation;

namespace {

// Set once the end sequence has begun: a break arriving after that changes nothing.
volatile bool ending = false;

[[noreturn]] void RunEndSequence(std::uint16_t code, CodeLocation at) {
  ending = true;
  ExitCode = code;
  ErrorLocation = at;
  CloseStandardStreams();
  PlatformRestoreHooks();
  if (IsPresent(ErrorLocation)) {
    char line[ErrorReportLength];
    PlatformWriteDirect(line, FormatErrorReport(ExitCode, ErrorLocation, line));
  }
  PlatformExit(ExitCode & 0xFF);
}

void OnBreak() {
  if (!ending) EndProgram(CodeBreak);
}

void OnDivideFault() {
  if (ending) PlatformExit(ExitCode & 0xFF);
  StopWithError(CodeDivisionByZero, At::DivideFault);
}

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace

void InstallHooks() { PlatformInstallHooks(OnBreak, OnDivideFault); }

void CheckIo(CodeLocation at) {
  if (PendingIoError != 0) StopWithError(PendingIoError, at);
}

void StopWithError(std::uint16_t code, CodeLocation at) { RunEndSequence(code, at); }

void EndProgram(std::uint16_t code) { RunEndSequence(code, NoLocation); }

std::size_t FormatErrorReport(std::uint16_t code, CodeLocation at, char (&line)[ErrorReportLength]) {
  constexpr char Template[] = "Runtime error NNN at SSSS:OOOO.\r\n";
  constexpr std::size_t CodeAt = 14, SegmentAt = 21, OffsetAt = 26;
  static_assert(sizeof Template - 1 == ErrorReportLength);
  for (std::size_t i = 0; i < ErrorReportLength; ++i) line[i] = Template[i];
  const unsigned status = code & 0xFFu;
  line[CodeAt] = static_cast<char>('0' + status / 100);
  line[CodeAt + 1] = static_cast<char>('0' + status / 10 % 10);
  line[CodeAt + 2] = static_cast<char>('0' + status % 10);
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned shift = static_cast<unsigned>(12 - 4 * i);
    line[SegmentAt + i] = HexDigit(static_cast<unsigned>(at.segment) >> shift);
    line[OffsetAt + i] = HexDigit(static_cast<unsigned>(at.offset) >> shift);
  }
  return ErrorReportLength;
}
