# Cross-builds siftlist.exe for 64-bit Windows with MinGW-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The program and its tests are linked statically, so they need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SIFTLIST_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 tools")
# The -posix variant carries std::thread, which GoogleTest's own build asks for. GoogleTest's
# project enables C as well.
find_program(CMAKE_CXX_COMPILER NAMES ${SIFTLIST_MINGW_PREFIX}-g++-posix
                                      ${SIFTLIST_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${SIFTLIST_MINGW_PREFIX}-gcc-posix
                                    ${SIFTLIST_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SIFTLIST_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SIFTLIST_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run through Wine where it is installed.
find_program(SIFTLIST_WINE NAMES wine64 wine)
if(SIFTLIST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SIFTLIST_WINE})
endif()
