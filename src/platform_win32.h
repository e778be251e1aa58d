// What the Windows host unit shows beyond the common interface: its table of host
// error numbers, so that the tests can hold it against the documented one.  Only
// platform_win32.cpp and its tests include this.
#pragma once

#include <cstdint>

#include "codes.h"

// The run-time code for a Windows error number (GetLastError) of a failed file call.
RunCode CodeForWindowsError(std::uint32_t error);
