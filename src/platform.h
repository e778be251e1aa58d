// The thin layer over the host's services.  Nothing else in the program calls the
// operating system, and nothing else knows which host it runs on: each host has its own
// unit behind this one interface (platform_posix.cpp, platform_win32.cpp).
//
// Each file call returns 0 or the program's run-time code for the failure (codes.h):
// the host's error number mapped by the host unit's one table.
//
// The break request (Ctrl-C; on POSIX also SIGTERM and SIGHUP; on Windows also
// Ctrl-Break and closing the console) is honoured inside these calls: when one has
// arrived by the time a call starts (for a write: once the bytes it could store are
// out), or arrives while a call waits, the break action installed by
// PlatformInstallHooks runs.  If that action returns (the run is already ending), the
// call goes on as if nothing happened, but from then on the run has
// BreakGraceMilliseconds to end: a wait still under way then ends the process with the
// break's status (255), and so does a second break at once.  No break is lost, whenever it comes: every wait of the program is one
// in which the break is seen.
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

// How long a run that has seen a break may still take to end: enough for a block in
// flight to reach a reader that is only slow, short enough for a user who waits.
inline constexpr int BreakGraceMilliseconds = 1000;

// What the same-file checks know of an open file.
struct FileIdentity {
  // A file of a file system, which keeps what is written to it; a character device (a
  // console, NUL, /dev/null) is none, and neither is a pipe on Windows.
  bool isFile;
  // Whether the host could name the file's volume: Wine cannot for a handle that Linux
  // handed over (a redirected standard output).
  bool volumeKnown;
  std::uint64_t volume;
  // The file's number on its volume (128 bits on Windows' newer file systems).
  std::uint64_t index[2];
};

// Whether two files are the same: both files, the same number, on the same volume.  A
// volume that cannot be named is taken for any: when in doubt the files count as the
// same, which refuses a run rather than lose a file.
constexpr bool SameFile(const FileIdentity& one, const FileIdentity& other) {
  const bool sameVolume = !one.volumeKnown || !other.volumeKnown || one.volume == other.volume;
  return one.isFile && other.isFile && sameVolume && one.index[0] == other.index[0] && one.index[1] == other.index[1];
}

// Makes sure that no file opened later takes the number of a closed standard handle.
void PlatformReserveStandardHandles();

// Opens an existing file read-only; never creates it.  A directory is refused (5).  A
// FIFO is waited on until its first bytes or its end arrive, as an open waits for a
// writer, but with the break seen.
std::uint16_t PlatformOpenExisting(const char* name, Handle& handle);
// Opens a file for writing, creating it when it does not exist; an existing file keeps
// its bytes (PlatformTruncate empties it).  A directory is refused (5).  On POSIX a
// symbolic link is followed only where the kernel's protected-link rule would: in a
// sticky directory that anyone may write to, only a link owned by the user or by the
// directory's owner (any other is 5), so no one can plant one there for the user.
std::uint16_t PlatformOpenForWriting(const char* name, Handle& handle);
// Takes the run's exclusive hold on a file open for writing, without waiting: 5 when
// another process holds it.  On Windows the open's sharing mode already excludes every
// other writer, so this does nothing there.
std::uint16_t PlatformLock(Handle handle);
// A second handle on the same open file, released only when the process ends.
std::uint16_t PlatformDuplicate(Handle handle, Handle& copy);
// Empties the file open on `handle` and puts its position at 0; a device or a pipe has
// nothing to empty and is left as it is.
std::uint16_t PlatformTruncate(Handle handle);
// The identity of the file open on `handle`.
std::uint16_t PlatformFileIdentity(Handle handle, FileIdentity& identity);
// The identity of the file that `name` names, links followed; 2 or 3 when there is none.
std::uint16_t PlatformNamedFileIdentity(const char* name, FileIdentity& identity);

// Reads up to `count` bytes; delivered = 0 is the end of the file.
std::uint16_t PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered);
// Writes bytes[stored .. count), as many as the host takes, waiting while it takes none
// for now (a full pipe).  `stored` counts the bytes of `bytes` the host has taken and is
// kept current while the call runs, so that a break that ends the run inside the call
// leaves it exact: the caller never loses a byte nor passes one twice.  `stored` <
// `count` with code 0 means the host stopped taking bytes (a full disk); a failure
// after some bytes went out counts the same way.
std::uint16_t PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored);
std::uint16_t PlatformClose(Handle handle);
// Whether the handle is a character device (a console, /dev/null); false if unknown.
bool PlatformIsCharacterDevice(Handle handle);

// Hooks the break request to `onBreak` and the processor's divide fault to
// `onDivideFault` (which must not return); a broken pipe and a file-size limit become
// error codes of the write that meets them instead of ending the process.  `onOverdue`
// empties what must not outlive a run that does not end with 0: the host calls it
// before it ends a run itself (a second break, a grace that is over), from any thread
// and while the program may be inside a call it could not wake.  Nothing is put back:
// these settings end with the process.
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)(), void (*onOverdue)());

// Ends the run with `status`: on a process host the process ends.  The in-memory host
// (platform_memory.cpp) jumps back to the caller of the run instead (longjmp to the
// setjmp in MemoryRun).  That is safe because no frame between the run's entry and this
// call owns anything: the program's functions keep their state in program-wide
// variables and plain locals, none with a destructor, so skipping their returns loses
// nothing; the next run's start puts the program-wide state back to zero.
[[noreturn]] void PlatformExit(int status);
