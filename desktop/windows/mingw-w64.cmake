# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model),
# libgcc and libstdc++ linked statically so the executables need no DLL beside them.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=desktop/windows/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORNA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VORNA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VORNA_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VORNA_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VORNA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12's C++23 headers define type_info::operator== inline while the static
# libstdc++ of mingw-w64 carries its own copy; both are the same function.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
