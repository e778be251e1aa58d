// The POSIX host's file services for a run in a directory that is not the current one:
// platform_posix.cpp compiled a second time, with LSQFIT_DIRECTORY_HOST defined, into
// the namespace below, where every file name is taken relative to the directory that
// PlatformUseDirectory names.  The library's in-memory host serves "data.txt" and
// "results.txt" of a caller's directory through them, with every rule of the process
// build (the checks, the hold, the emptying); no signal is hooked there, so no break is
// honoured and a wait lasts until what it waits for comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace directory_host {

// A descriptor open on the directory `path` (links followed), or -1 with the host's
// error number in `error`.
int PlatformOpenDirectory(const char* path, int& error);
void PlatformCloseDirectory(int directory);

// Names are resolved relative to `directory` (a descriptor open on it) from now on.
void PlatformUseDirectory(int directory);

// The services of platform.h, with the same contracts, on the directory in use.
#include "platform_services.h"

}  // namespace directory_host
