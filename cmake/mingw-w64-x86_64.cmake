# Cross build for 64-bit Windows with mingw-w64 (Debian's posix-thread
# variant, so std::thread and std::mutex work). Programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRIX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread are linked in: the programs import
# system DLLs only and run from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# zlib from libz-mingw-w64-dev, linked in like the runtimes.
set(ZLIB_USE_STATIC_LIBS ON)

# Programs of the build run under Wine (tests replace this with the harness
# that gives them a prefix and a display).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVRIX_WINE wine)
  if(TAVRIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIX_WINE})
  endif()
endif()
