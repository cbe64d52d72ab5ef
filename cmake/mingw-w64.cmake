# Cross-builds the native Windows zeb.exe with mingw-w64 on a Linux host:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically, so they need no DLL beside them, and
# the tests run under Wine (ZEB_WINE names its loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEB_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
# GoogleTest needs std::mutex, which the compilers of the "win32" thread
# model lack; Debian ships both models and defaults to win32.
find_program(ZEB_MINGW_CXX NAMES ${ZEB_MINGW_PREFIX}-g++-posix ${ZEB_MINGW_PREFIX}-g++ REQUIRED)
find_program(ZEB_MINGW_CC NAMES ${ZEB_MINGW_PREFIX}-gcc-posix ${ZEB_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZEB_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZEB_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZEB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(ZEB_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader that runs the cross-built tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_WINE})
