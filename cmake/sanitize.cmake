# Sanitizer and fuzzing builds (each in a build folder of its own, see scripts/test).
#   -DVORNA_SANITIZE=address,undefined   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DVORNA_SANITIZE=thread              ThreadSanitizer
#   -DVORNA_FUZZ=ON                      libFuzzer harnesses of desktop/fuzz (clang only)
# Every target is instrumented; undefined behaviour stops the program so that a
# test or a fuzz run fails on it.
set(VORNA_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
option(VORNA_FUZZ "Build the libFuzzer harnesses (needs clang)" OFF)

if(VORNA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VORNA_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VORNA_SANITIZE)
  add_compile_options(-fsanitize=${VORNA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VORNA_SANITIZE})
  if(VORNA_SANITIZE MATCHES "thread")
    # Asio orders some hand-offs with bare fences, which ThreadSanitizer cannot
    # see (GCC refuses them under -Werror); its queues are guarded by mutexes
    # as well, so the fences are left out of this build.
    add_compile_definitions(ASIO_DISABLE_FENCED_BLOCK)
  endif()
  if(VORNA_SANITIZE MATCHES "undefined")
    # No type check of polymorphic calls (vptr): JavaScriptCore is built
    # without type information and releases its shared_ptr control blocks
    # through libstdc++'s out-of-line release function, which the dynamic
    # linker binds to the test program's instrumented copy; that copy's check
    # then fails on JavaScriptCore's own objects whenever its heap lets go of
    # one (a false report that a busy machine made common).
    add_compile_options(-fno-sanitize-recover=undefined -fno-sanitize=vptr)
  endif()
endif()
