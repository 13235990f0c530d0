#include "alloc_count.h"

#include <atomic>
#include <cstddef>

// The C library's own entry points, which these wrappers hand on to.
extern "C" {
void *__libc_malloc(std::size_t size) noexcept;
void *__libc_calloc(std::size_t count, std::size_t size) noexcept;
void *__libc_realloc(void *block, std::size_t size) noexcept;
void *__libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace {
std::atomic<long> allocations{0};
}  // namespace

long alloc_count::total() { return allocations.load(); }

// Defined in the executable, these take the place of the C library's for
// every caller in the process, the C++ runtime included.
extern "C" {

void *malloc(std::size_t size) noexcept {
  ++allocations;
  return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
  ++allocations;
  return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) noexcept {
  ++allocations;
  return __libc_realloc(block, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  ++allocations;
  return __libc_memalign(alignment, size);
}

}  // extern "C"
