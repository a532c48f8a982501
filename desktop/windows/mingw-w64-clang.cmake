# The Windows cross-build's configuration compiled by clang 16 instead, for
# clang-tidy over the Windows sources (scripts/lint reads its compile commands;
# nothing is built). The headers are mingw-w64's and the libstdc++ of its GCC
# (POSIX thread model), as in the build itself.
#   cmake -S . -B build-lint-windows -DCMAKE_TOOLCHAIN_FILE=desktop/windows/mingw-w64-clang.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${VORNA_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${VORNA_MINGW_TRIPLE})
# Only compiled, never linked.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

file(GLOB VORNA_MINGW_GCC LIST_DIRECTORIES true /usr/lib/gcc/${VORNA_MINGW_TRIPLE}/*-posix)
if(NOT VORNA_MINGW_GCC)
  message(FATAL_ERROR "no GCC of mingw-w64 with POSIX threads under /usr/lib/gcc/${VORNA_MINGW_TRIPLE} (g++-mingw-w64-x86-64-posix)")
endif()
list(GET VORNA_MINGW_GCC 0 VORNA_MINGW_GCC)
set(VORNA_MINGW_CXX ${VORNA_MINGW_GCC}/include/c++)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${VORNA_MINGW_CXX} -isystem ${VORNA_MINGW_CXX}/${VORNA_MINGW_TRIPLE} -isystem ${VORNA_MINGW_CXX}/backward")
