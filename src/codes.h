// The run-time codes: the number in "Runtime error NNN at SSSS:OOOO." and the exit
// status of the run that ends with it.  The one table of them; every unit names its
// codes from here.
#pragma once

#include <cstdint>

using RunCode = std::uint16_t;

// The host's own failures, as the DOS error numbers they stand for.
inline constexpr RunCode CodeFileNotFound = 2;
inline constexpr RunCode CodePathNotFound = 3;
inline constexpr RunCode CodeTooManyOpenFiles = 4;
inline constexpr RunCode CodeAccessDenied = 5;
inline constexpr RunCode CodeInvalidHandle = 6;

// Failures of the text streams.
inline constexpr RunCode CodeDiskWriteError = 101;  // a file stored fewer bytes than given
inline constexpr RunCode CodeFileNotOpenForInput = 104;
inline constexpr RunCode CodeFileNotOpenForOutput = 105;
inline constexpr RunCode CodeInvalidNumber = 106;

// Device failures: 150 + the device error number, 0 (write-protected) to 12 (general).
inline constexpr RunCode CodeFirstDeviceError = 150;
inline constexpr RunCode CodeDriveNotReady = 152;
inline constexpr RunCode CodeWriteFault = 160;
inline constexpr RunCode CodeReadFault = 161;
inline constexpr RunCode CodeGeneralFailure = 162;  // also: any other host failure

// Failures of the computation.
inline constexpr RunCode CodeDivisionByZero = 200;
inline constexpr RunCode CodeRangeCheck = 201;  // a count above the capacity
inline constexpr RunCode CodeOverflow = 205;

// The break request: ends the run without a report line.
inline constexpr RunCode CodeBreak = 255;
