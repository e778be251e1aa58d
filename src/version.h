// The program's version: its banner's last credit line, the library's and the companion
// tools' --version, and the packages (CMakeLists.txt reads it from here).
#pragma once

#define LSQFIT_VERSION "1.0"
