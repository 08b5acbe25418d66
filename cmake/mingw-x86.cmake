# Toolchain file: MinGW-w64 for x86.
set(NORVANE_ARCH x86)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
