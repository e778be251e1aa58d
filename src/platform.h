// The thin layer over the host's services.  Nothing else in the program calls the
// operating system, and nothing else knows which host it runs on: each host has its own
// unit behind this one interface (platform_posix.cpp, platform_win32.cpp).
//
// Each file call returns 0 or the program's run-time code for the failure (codes.h):
// the host's error number mapped by the host unit's one table.
//
// The break request (Ctrl-C; on POSIX also SIGTERM and SIGHUP; on Windows also
// Ctrl-Break and closing the console) is honoured inside these calls: when one is
// pending as a call starts (for a write: once the bytes it could store are out), or
// arrives while a call waits, the break action installed by PlatformInstallHooks runs.
// If that action returns, the call goes on as if nothing happened.
#pragma once

#include <cstddef>
#include <cstdint>

// A host handle: a file descriptor on POSIX, a HANDLE's value on Windows.  0, 1 and 2
// name the standard input, output and error of the process on every host.
using Handle = std::intptr_t;

inline constexpr Handle StandardInputHandle = 0;
inline constexpr Handle StandardOutputHandle = 1;
// Handles up to this one are the standard ones, which the program never closes.
inline constexpr Handle LastStandardHandle = 2;

// Makes sure that no file opened later takes the number of a closed standard handle.
void PlatformReserveStandardHandles();

// Opens an existing file read-only; never creates it.  A directory is refused (5).
std::uint16_t PlatformOpenExisting(const char* name, Handle& handle);
// Opens a file for writing, creating it when it does not exist; an existing file keeps
// its bytes (PlatformTruncate empties it).  A directory is refused (5).
std::uint16_t PlatformOpenForWriting(const char* name, Handle& handle);
// Empties the file open on `handle` and puts its position at 0; a device or a pipe has
// nothing to empty and is left as it is.
std::uint16_t PlatformTruncate(Handle handle);
// Whether the two handles are open on the same file (through a link, say); false when
// the host cannot tell.
bool PlatformSameFile(Handle first, Handle second);

// Reads up to `count` bytes; delivered = 0 is the end of the file.
std::uint16_t PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered);
// Writes bytes[stored .. count), as many as the host takes.  `stored` counts the bytes
// of `bytes` the host has taken and is kept current while the call runs, so that a break
// that ends the run inside the call leaves it exact: the caller never loses a byte nor
// passes one twice.  `stored` < `count` with code 0 means the host stopped taking bytes
// (a full disk); a failure after some bytes went out counts the same way.
std::uint16_t PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored);
std::uint16_t PlatformClose(Handle handle);
// Whether the handle is a character device (a console, /dev/null); false if unknown.
bool PlatformIsCharacterDevice(Handle handle);

// Writes straight to standard output, bypassing every buffer, ignoring failures; no
// break is honoured.  Used only for the report line at the very end.
void PlatformWriteDirect(const char* text, std::size_t length);

// Hooks the break request to `onBreak` and the processor's divide fault to
// `onDivideFault` (which must not return); a broken pipe and a file-size limit become
// error codes of the write that meets them instead of ending the process.  Nothing is
// put back: these settings end with the process.
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)());

// Ends the run with `status`: on a process host the process ends.  The in-memory host
// (platform_memory.cpp) jumps back to the caller of the run instead (longjmp to the
// setjmp in MemoryRun).  That is safe because no frame between the run's entry and this
// call owns anything: the program's functions keep their state in program-wide
// variables and plain locals, none with a destructor, so skipping their returns loses
// nothing; the next run's start puts the program-wide state back to zero.
[[noreturn]] void PlatformExit(int status);
