// The one way every run ends: the check after each statement, the fatal error stop with
// its report line, the end without one, and the hooks for the break request and the
// processor's divide fault.
#pragma once

#include <cstddef>

#include "codes.h"
#include "locations.h"

// The code the run ends with, and where it stopped (NoLocation for a normal end or a break).
extern RunCode ExitCode;
extern CodeLocation ErrorLocation;

// Puts the end sequence's variables back to their start values (code 0, no location,
// not ending).  Part of the run's start-up, before InstallHooks.
void ZeroStopState();

// Hooks the break request and the divide fault to the end sequence; a broken pipe and a
// file-size limit become write failures.  Nothing is put back before the process ends.
void InstallHooks();

// Stops the run with the pending code at `at` if a stream failure is pending.
void CheckIo(CodeLocation at);

// The fatal error stop: end sequence with a report line for `code` at `at`.
[[noreturn]] void StopWithError(RunCode code, CodeLocation at);

// The end without a report line: 0 for the normal end, 255 for a break, and the code
// of a run refused before it wrote anything, where a report line would do harm.
[[noreturn]] void EndProgram(RunCode code);

// The report line, "Runtime error NNN at SSSS:OOOO." with CR LF.
inline constexpr std::size_t ErrorReportLength = 33;

// Writes the report line for the low 8 bits of `code` at `at` into `line`, CR LF
// included, and returns its length (always ErrorReportLength).
std::size_t FormatErrorReport(RunCode code, CodeLocation at, char (&line)[ErrorReportLength]);
