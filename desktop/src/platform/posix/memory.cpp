// How the C library's allocator treats large blocks.
#include <malloc.h>

#include "platform/platform.hpp"

namespace vorna::platform {

void map_large_blocks_apart() {
  // A fixed bound also turns off the library's moving one.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace vorna::platform
