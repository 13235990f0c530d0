// Counts the heap allocations made by the whole test binary, so a test can
// show that some code allocates nothing.
#ifndef TILTBAT_ALLOC_COUNT_H
#define TILTBAT_ALLOC_COUNT_H

namespace alloc_count {

// Allocations (malloc, calloc, realloc, aligned_alloc, and operator new,
// which goes through malloc) since the binary started.
long total();

}  // namespace alloc_count

#endif
