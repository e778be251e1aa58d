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

// The services, declared in one place that the directory host (platform_directory.h)
// also declares in a namespace of its own.
#include "platform_services.h"
