# Cross-compiles for 64-bit Windows with the MinGW-w64 tools of Debian
# (packages g++-mingw-w64-x86-64-posix and mingw-w64-tools). The 32-bit
# toolchain file, mingw-w64-i686.cmake, sets MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR before it includes this one.
#
# Libraries built for Windows are searched for only under the MinGW system root
# and under the folders listed in ORBILOGE_WIN_DEPS (a ;-list of install
# prefixes with include/ and lib/), never among the host's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT DEFINED MINGW_TRIPLET)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(MINGW_TRIPLET x86_64-w64-mingw32)
endif()
# The posix thread model: std::thread and std::mutex work, which GoogleTest
# relies on.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile projects, which re-read this file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORBILOGE_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${ORBILOGE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config would offer the Linux builds of the same libraries.
set(PKG_CONFIG_EXECUTABLE ${MINGW_TRIPLET}-pkg-config CACHE FILEPATH "")

# Programs built here run under wine; the build itself never runs them. The
# 64-bit wine runs 64-bit programs only.
if(MINGW_TRIPLET STREQUAL "x86_64-w64-mingw32" AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ORBILOGE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(ORBILOGE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORBILOGE_WINE})
  endif()
endif()
