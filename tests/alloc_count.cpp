#include "alloc_count.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> allocations{0};
}  // namespace

long alloc_count::total() { return allocations.load(); }

#if defined(__SANITIZE_ADDRESS__)

// AddressSanitizer owns malloc and tells a hook of every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void *,
                                                                           std::size_t),
                                                         void (*on_free)(const volatile void *));

namespace {
void count_malloc(const volatile void *, std::size_t) { ++allocations; }
void ignore_free(const volatile void *) {}
[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
}  // namespace

#else

// The C library's own entry points, which these wrappers hand on to.
extern "C" {
void *__libc_malloc(std::size_t size) noexcept;
void *__libc_calloc(std::size_t count, std::size_t size) noexcept;
void *__libc_realloc(void *block, std::size_t size) noexcept;
void *__libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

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

#endif
