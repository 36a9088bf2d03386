# Cross-compiles for 32-bit Windows (x86) with the MinGW-w64 tools of Debian
# (packages g++-mingw-w64-i686-posix and mingw-w64-tools). Everything else is
# as for 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
