// The thin layer over the host's services (POSIX).  Nothing else in the program calls
// the operating system.  Each file call returns 0 or the program's error code for the
// failure (the host's error number mapped by CodeForHostError).
//
// The break request (SIGINT) is honoured inside these calls: when one is pending as a
// call starts (for a write: as it ends, once its bytes are out), or arrives while a call
// waits, the break action installed by PlatformInstallHooks runs; if it returns, the
// call goes on as if nothing happened.
#pragma once

#include <cstddef>
#include <cstdint>

using Handle = int;

inline constexpr Handle StandardInputHandle = 0;
inline constexpr Handle StandardOutputHandle = 1;
// Handles up to this one are the standard ones, which the program never closes.
inline constexpr Handle LastStandardHandle = 2;

enum class IoDirection { Reading, Writing };

// The program's code for a host error number met while reading or writing (an I/O
// error is a read fault or a write fault, depending on the direction).
std::uint16_t CodeForHostError(int hostError, IoDirection direction);

// Makes sure handles 0, 1 and 2 are open, so that no file opened later takes one of
// their numbers: a closed one is taken by the null device, opened read-only.
void PlatformReserveStandardHandles();

// Opens an existing file read-only; never creates it.  A directory is refused (5).
std::uint16_t PlatformOpenExisting(const char* name, Handle& handle);
// Creates a file, or empties an existing one, for writing.
std::uint16_t PlatformCreate(const char* name, Handle& handle);
// Reads up to `count` bytes; delivered = 0 is the end of the file.
std::uint16_t PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered);
// Writes `count` bytes.  Stores as many as the host takes; `stored` < `count` without an
// error code means the host stopped taking bytes (a full disk, say).
std::uint16_t PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored);
std::uint16_t PlatformClose(Handle handle);
// Whether the handle is a character device (a terminal, /dev/null); false if unknown.
bool PlatformIsCharacterDevice(Handle handle);

// Writes straight to standard output, bypassing every buffer, ignoring failures; no
// break is honoured.  Used only for the report line at the very end.
void PlatformWriteDirect(const char* text, std::size_t length);

// Records the current dispositions of SIGINT, SIGFPE and SIGPIPE, then: SIGINT requests
// a break (without SA_RESTART, so a waiting call returns), SIGFPE runs `onDivideFault`
// (which must not return), SIGPIPE is ignored so that a closed pipe is an error code.
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)());
// Puts back the recorded dispositions.
void PlatformRestoreHooks();

[[noreturn]] void PlatformExit(int status);
