# Cross-compiles for 64-bit Windows with MinGW-w64 (GCC with POSIX threads) and runs the
# built programs under Wine: CTest and test discovery go through the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries come from the cross compiler's own tree only; programs of the
# build machine are still found as usual.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime, the C++ library and the threads library are linked in, so a
# program runs without any DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(BRIMLET_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(BRIMLET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRIMLET_WINE})
endif()
