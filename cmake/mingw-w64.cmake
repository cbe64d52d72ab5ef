# Cross-builds the native Windows zeb.exe with mingw-w64 on a Linux host,
# for x86-64 (this file) or for 32-bit x86 (cmake/mingw-w64-i686.cmake):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The programs are linked statically, so they need no DLL beside them, and
# the tests run under Wine (ZEB_WINE names its loader: wine64 for x86-64,
# the 32-bit loader for i686).
set(CMAKE_SYSTEM_NAME Windows)
# The processor is the toolchain file's choice, not the cache's: CMake reads
# this file again for each check it compiles, where only the file is seen.
if(NOT ZEB_MINGW_PROCESSOR)
  set(ZEB_MINGW_PROCESSOR x86_64)
endif()
if(ZEB_MINGW_PROCESSOR STREQUAL "x86_64")
  set(ZEB_MINGW_PREFIX x86_64-w64-mingw32)
  set(zeb_default_wine /usr/lib/wine/wine64)
elseif(ZEB_MINGW_PROCESSOR STREQUAL "i686")
  set(ZEB_MINGW_PREFIX i686-w64-mingw32)
  set(zeb_default_wine /usr/lib/wine/wine)
else()
  message(FATAL_ERROR "ZEB_MINGW_PROCESSOR is x86_64 or i686, not ${ZEB_MINGW_PROCESSOR}")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZEB_MINGW_PROCESSOR})
if(ZEB_MINGW_PROCESSOR STREQUAL "i686")
  # The graph's figures are rounded to single and double precision at every
  # step, which the x87 unit, holding more, does not do: floating point goes
  # to SSE2 (any x86 processor since the Pentium 4 and the Athlon 64), as on
  # x86-64. src/graph/ranking.cc refuses to build without it.
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

# GoogleTest needs std::mutex, which the compilers of the "win32" thread
# model lack; Debian ships both models and defaults to win32. The cache
# names are the processor's own, so a build directory configured for one
# never picks up the other's compilers.
find_program(ZEB_MINGW_CXX_${ZEB_MINGW_PROCESSOR} NAMES ${ZEB_MINGW_PREFIX}-g++-posix ${ZEB_MINGW_PREFIX}-g++ REQUIRED)
find_program(ZEB_MINGW_CC_${ZEB_MINGW_PROCESSOR} NAMES ${ZEB_MINGW_PREFIX}-gcc-posix ${ZEB_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZEB_MINGW_CC_${ZEB_MINGW_PROCESSOR}})
set(CMAKE_CXX_COMPILER ${ZEB_MINGW_CXX_${ZEB_MINGW_PROCESSOR}})
set(CMAKE_RC_COMPILER ${ZEB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(ZEB_WINE ${zeb_default_wine} CACHE FILEPATH "Wine loader that runs the cross-built tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_WINE})
