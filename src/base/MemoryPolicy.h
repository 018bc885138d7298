// Process-wide settings of the C library's allocator, for programs whose tables and their
// temporary columns run to many megabytes.
#pragma once

namespace sa {

// Blocks of 128 KB and more are mapped on their own and go back to the system when freed.
// glibc otherwise raises that size after the first such block is freed (up to 32 MB), so
// the columns a run's threads free stay in their arenas and add to the process's peak
// memory. Call once at start, before any thread is made; no effect with another C library.
void ReturnBigBlocksToTheSystem();

}  // namespace sa
