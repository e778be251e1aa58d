# Cross-building lsqfit.exe for 64-bit Windows with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix-thread variant (package g++-mingw-w64-x86-64-posix) is required: the
# win32-thread one has no std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LSQFIT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LSQFIT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LSQFIT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LSQFIT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LSQFIT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs run here under Wine (tests, test discovery); Debian keeps its
# loader off PATH.  An explicit -DCMAKE_CROSSCOMPILING_EMULATOR=... wins.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(LSQFIT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(LSQFIT_WINE64 NAMES wine64 wine)
  if(LSQFIT_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LSQFIT_WINE64})
  endif()
endif()
