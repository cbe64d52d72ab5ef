# Cross-builds the 32-bit Windows zeb.exe (x86, i686) with mingw-w64:
#   cmake -S . -B build-windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Its tests run under Wine's 32-bit loader, /usr/lib/wine/wine (Debian's
# wine32:i386), in a 32-bit Wine prefix.
set(ZEB_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
