// The allocator settings: glibc's mallopt, where there is one.

#include "base/MemoryPolicy.h"

// Any C library header defines __GLIBC__ where the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sa {

void ReturnBigBlocksToTheSystem() {
#if defined(__GLIBC__)
  // Setting the threshold, even to its default, turns its raising off.
  constexpr int BigBlockBytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, BigBlockBytes);
#endif
}

}  // namespace sa
