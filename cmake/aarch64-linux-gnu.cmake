# Cross-builds zeb for 64-bit ARM Linux (Raspberry Pi class machines) with
# Debian's cross compiler on another Linux host:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The tests run under user-mode emulation (ZEB_QEMU names the emulator);
# no binfmt handler is needed, as every test puts the emulator in front of
# the programs it runs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZEB_CROSS_PREFIX aarch64-linux-gnu CACHE STRING "Target triplet of the cross tools")
find_program(ZEB_CROSS_CXX NAMES ${ZEB_CROSS_PREFIX}-g++ REQUIRED)
find_program(ZEB_CROSS_CC NAMES ${ZEB_CROSS_PREFIX}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${ZEB_CROSS_CC})
set(CMAKE_CXX_COMPILER ${ZEB_CROSS_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/${ZEB_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The statically linked emulator: a test's LD_PRELOAD (libfaketime for the
# target) then reaches only the emulated program, never the emulator.
find_program(ZEB_QEMU NAMES qemu-aarch64-static DOC "User-mode emulator that runs the cross-built tests")
if(ZEB_QEMU)
  # -L: the target's dynamic loader comes from the cross root, and the
  # library path (/lib seen from inside, that is the cross root's lib) keeps
  # its C library with it: the loader would otherwise take the multiarch
  # libc.so.6 of Debian's arm64 packages first when they are installed (as
  # libfaketime:arm64 brings them), and a loader and C library of two
  # different builds hang at the first fork.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_QEMU} -L /usr/${ZEB_CROSS_PREFIX} -E LD_LIBRARY_PATH=/lib)
  # The programs under test run under the emulator without -L: a root run
  # walks its paths from "/", which -L would turn into the cross root. They
  # are static, or (the dynamic variant for the dated runs, the package's
  # programs) load only the C library, Debian's multiarch arm64 one with its
  # own loader (libc6:arm64), which the target's libfaketime is built for.
  set(ZEB_PROGRAM_EMULATOR ${ZEB_QEMU})
endif()
