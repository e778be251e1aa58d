// The one way every run ends: the pending input/output error, the check after each
// statement, the fatal error stop with its report line, and the hooks for the break
// request and the processor's divide fault.
#pragma once

#include <cstddef>
#include <cstdint>

#include "locations.h"

// The codes with which a run can end.
inline constexpr std::uint16_t CodeDiskWriteError = 101;   // fewer bytes stored than given
inline constexpr std::uint16_t CodeFileNotOpenForInput = 104;
inline constexpr std::uint16_t CodeFileNotOpenForOutput = 105;
inline constexpr std::uint16_t CodeInvalidNumber = 106;
inline constexpr std::uint16_t CodeRangeCheck = 201;       // a count above the capacity
inline constexpr std::uint16_t CodeDivisionByZero = 200;
inline constexpr std::uint16_t CodeBreak = 255;

// The first failure of the current statement's input/output, 0 while none is pending.
extern std::uint16_t PendingIoError;
// The code the run ends with, and where it stopped (NoLocation for a normal end or a break).
extern std::uint16_t ExitCode;
extern CodeLocation ErrorLocation;

// Records the signal dispositions the end sequence puts back, then hooks the break
// request (SIGINT) and the divide fault (SIGFPE), and ignores SIGPIPE.
void InstallHooks();

// Stops the run with the pending code at `at` if an input/output error is pending.
void CheckIo(CodeLocation at);

// The fatal error stop: end sequence with a report line for `code` at `at`.
[[noreturn]] void StopWithError(std::uint16_t code, CodeLocation at);

// The end without a report line: 0 for the normal end, 255 for a break.
[[noreturn]] void EndProgram(std::uint16_t code);

// The longest report line, "Runtime error NNN at SSSS:OOOO." with CR LF.
inline constexpr std::size_t ErrorReportLength = 33;

// Writes the report line for the low 8 bits of `code` at `at` into `line`, CR LF
// included, and returns its length (always ErrorReportLength).
std::size_t FormatErrorReport(std::uint16_t code, CodeLocation at, char (&line)[ErrorReportLength]);
