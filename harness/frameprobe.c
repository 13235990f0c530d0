/* frameprobe: an LD_PRELOAD library that watches a GLX program from outside.
 *
 * It time-stamps every glXSwapBuffers (reached through dlsym and
 * glXGetProcAddress, as GLFW loads GLX at run time), counts the malloc
 * family, draw calls and trace lines ("[" written to fd 1) between swaps,
 * and can attribute each allocation to the object that made it, with the
 * object that the executable called into on the way.
 *
 * Environment:
 *   FRAMEPROBE_OUT        report file, written at exit; without it the probe
 *                         only passes calls through
 *   FRAMEPROBE_ATTRIBUTE  "FROM:TO" in ms since the probe started: attribute
 *                         allocations in the frames that begin in that span
 *                         (a backtrace each, so keep it out of timed runs)
 *   FRAMEPROBE_CALLGRIND  "K:N": under callgrind, instrument from the end of
 *                         swap K to the end of swap K+N and dump that part
 *
 * Frame k is the span that ends with swap k (counted from 1); frame 0 is
 * everything before the first swap.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#define EXPORT __attribute__((visibility("default")))

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);

enum { kMaxFrames = 1 << 16, kMaxSites = 256, kMaxDepth = 48, kNameLen = 96 };

struct frame {
  uint64_t swap_begin_ns, swap_end_ns;
  uint64_t user_us, sys_us; /* process totals at the end of the swap */
  uint64_t maxrss_kib;
  uint64_t first_trace_ns;
  _Atomic uint32_t allocs;     /* every thread */
  _Atomic uint32_t exe_direct; /* called straight from the executable */
  _Atomic uint32_t exe_attributed;
  uint32_t draws;
  uint32_t trace_lines;
  uint32_t attributed; /* 1 when this frame's allocations were attributed */
};

struct site {
  uintptr_t caller_base, via_base, exe_pc;
  uint64_t count;
  char caller[kNameLen], via[kNameLen];
};

static struct frame frames[kMaxFrames];
static _Atomic uint32_t current; /* index of the frame in progress */
static struct site sites[kMaxSites];
static uint64_t sites_dropped;
static pthread_mutex_t sites_lock = PTHREAD_MUTEX_INITIALIZER;

static int enabled;
static char out_path[4096];
static uint64_t start_ns, attribute_from_ns, attribute_to_ns;
static int attribute_window;
static long callgrind_from = -1, callgrind_frames;
static uintptr_t exe_begin, exe_end, exe_bias;
static char exe_name[kNameLen];
static _Atomic uint64_t foreign_rtld_next;

static __thread int in_probe __attribute__((tls_model("initial-exec")));

static void *(*real_dlsym)(void *, const char *);
static void (*real_swap)(void *, unsigned long);
static void *(*real_get_proc)(const unsigned char *);
static void *(*real_get_proc_arb)(const unsigned char *);
static ssize_t (*real_write)(int, const void *, size_t);
static void (*real_draw_elements)(unsigned, int, unsigned, const void *);
static void (*real_draw_arrays)(unsigned, int, int);

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void resolve_dlsym(void) {
  if (real_dlsym != NULL) return;
  real_dlsym = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
  if (real_dlsym == NULL)
    real_dlsym = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
}

static void *next_symbol(const char *name) {
  resolve_dlsym();
  return real_dlsym(RTLD_NEXT, name);
}

/* ---- attribution ---- */

/* The address span of an object's loaded segments; 0 when it has none. */
static uintptr_t object_span(const struct dl_phdr_info *info, uintptr_t *lo) {
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *p = &info->dlpi_phdr[i];
    if (p->p_type != PT_LOAD) continue;
    const uintptr_t a = info->dlpi_addr + p->p_vaddr;
    if (a < low) low = a;
    if (a + p->p_memsz > high) high = a + p->p_memsz;
  }
  *lo = low;
  return high;
}

static int find_exe(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  (void)data;
  /* The first object listed is the executable. */
  exe_end = object_span(info, &exe_begin);
  exe_bias = info->dlpi_addr;
  return 1;
}

static int in_exe(uintptr_t pc) { return pc >= exe_begin && pc < exe_end; }

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

/* Objects that only pass an allocation on: the allocator, the loader, the
 * C++ runtime's operator new, and the probe itself. */
static int is_plumbing(const char *name) {
  return strncmp(name, "libc.so", 7) == 0 || strncmp(name, "ld-linux", 8) == 0 ||
         strncmp(name, "libstdc++.so", 12) == 0 || strncmp(name, "libframeprobe", 13) == 0;
}

/* Address ranges of the loaded objects. dladdr would also look for the
 * nearest symbol, which is slow in large libraries (LLVM). */
enum { kMaxObjects = 256 };
struct range {
  uintptr_t lo, hi;
  char name[kNameLen];
};
struct range_list {
  int count;
  struct range items[kMaxObjects];
};
static struct range_list ranges;
static pthread_mutex_t ranges_lock = PTHREAD_MUTEX_INITIALIZER;

static void copy_name(char *to, const char *from);

static int add_range(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct range_list *list = data;
  if (list->count == kMaxObjects) return 1;
  uintptr_t lo;
  const uintptr_t hi = object_span(info, &lo);
  if (hi == 0) return 0;
  struct range *r = &list->items[list->count++];
  r->lo = lo;
  r->hi = hi;
  copy_name(r->name, info->dlpi_name[0] != '\0' ? base_name(info->dlpi_name) : exe_name);
  return 0;
}

struct object {
  uintptr_t base;
  char name[kNameLen];
};

static int look_up(uintptr_t pc, struct object *o) {
  int found = 0;
  pthread_mutex_lock(&ranges_lock);
  for (int i = 0; i < ranges.count && !found; ++i) {
    if (pc >= ranges.items[i].lo && pc < ranges.items[i].hi) {
      o->base = ranges.items[i].lo;
      copy_name(o->name, ranges.items[i].name);
      found = 1;
    }
  }
  pthread_mutex_unlock(&ranges_lock);
  return found;
}

/* On a miss the objects are listed again, once per allocation at most
 * (code outside any object, such as JIT code, misses every time). No lock
 * of ours is held while the loader's is. */
static struct object object_of(uintptr_t pc, int *may_refresh) {
  struct object o = {0, "?"};
  if (look_up(pc, &o) || !*may_refresh) return o;
  *may_refresh = 0;
  struct range_list fresh;
  fresh.count = 0;
  dl_iterate_phdr(add_range, &fresh);
  pthread_mutex_lock(&ranges_lock);
  ranges = fresh;
  pthread_mutex_unlock(&ranges_lock);
  look_up(pc, &o);
  return o;
}

static void copy_name(char *to, const char *from) {
  size_t n = strlen(from);
  if (n > kNameLen - 1) n = kNameLen - 1;
  memcpy(to, from, n);
  to[n] = '\0';
}

/* Finds who asked for the allocation: the first frame outside the plumbing
 * is the caller; walking outwards to the executable, the last object before
 * it is the one the executable called ("via"), and the executable's own
 * return address says from where. */
static void attribute(struct frame *f) {
  void *stack[kMaxDepth];
  const int depth = backtrace(stack, kMaxDepth);
  struct object caller = {0, "?"}, via = {0, "-"}; /* "-": the executable is the caller */
  uintptr_t exe_pc = 0;
  int found_caller = 0, may_refresh = 1;
  for (int i = 1; i < depth; ++i) {
    const uintptr_t pc = (uintptr_t)stack[i];
    if (in_exe(pc)) {
      exe_pc = pc - 1 - exe_bias;
      if (!found_caller) caller = (struct object){exe_begin, ""}, copy_name(caller.name, exe_name);
      break;
    }
    const struct object o = object_of(pc, &may_refresh);
    /* The allocator and the probe's own wrappers sit on many paths. */
    if (is_plumbing(o.name)) continue;
    if (!found_caller) caller = o;
    found_caller = 1;
    via = o;
  }
  if (exe_pc == 0 && caller.base != exe_begin) via = (struct object){1, "unreached"};
  if (caller.base == exe_begin) atomic_fetch_add_explicit(&f->exe_attributed, 1, memory_order_relaxed);

  pthread_mutex_lock(&sites_lock);
  int i = 0;
  for (; i < kMaxSites && sites[i].count != 0; ++i) {
    if (sites[i].caller_base == caller.base && sites[i].via_base == via.base && sites[i].exe_pc == exe_pc)
      break;
  }
  if (i == kMaxSites) {
    sites_dropped++;
  } else {
    if (sites[i].count == 0) {
      sites[i].caller_base = caller.base;
      sites[i].via_base = via.base;
      sites[i].exe_pc = exe_pc;
      copy_name(sites[i].caller, caller.name);
      copy_name(sites[i].via, via.name);
    }
    sites[i].count++;
  }
  pthread_mutex_unlock(&sites_lock);
}

static void count_allocation(uintptr_t return_address) {
  if (!enabled || in_probe) return;
  struct frame *f = &frames[atomic_load_explicit(&current, memory_order_relaxed)];
  atomic_fetch_add_explicit(&f->allocs, 1, memory_order_relaxed);
  if (in_exe(return_address)) atomic_fetch_add_explicit(&f->exe_direct, 1, memory_order_relaxed);
  if (f->attributed) {
    in_probe = 1;
    attribute(f);
    in_probe = 0;
  }
}

/* ---- the malloc family ---- */

EXPORT void *malloc(size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  return __libc_malloc(size);
}

EXPORT void *calloc(size_t count, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  return __libc_calloc(count, size);
}

EXPORT void *realloc(void *block, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  return __libc_realloc(block, size);
}

EXPORT void *reallocarray(void *block, size_t count, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(block, count * size);
}

EXPORT void *memalign(size_t alignment, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  return __libc_memalign(alignment, size);
}

EXPORT void *aligned_alloc(size_t alignment, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  return __libc_memalign(alignment, size);
}

EXPORT int posix_memalign(void **out, size_t alignment, size_t size) {
  count_allocation((uintptr_t)__builtin_return_address(0));
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *p = __libc_memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

/* ---- frames ---- */

static void frame_end(uint64_t swap_begin, uint64_t swap_end) {
  const uint32_t k = atomic_load_explicit(&current, memory_order_relaxed);
  struct frame *f = &frames[k];
  f->swap_begin_ns = swap_begin;
  f->swap_end_ns = swap_end;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  f->user_us = (uint64_t)usage.ru_utime.tv_sec * 1000000u + (uint64_t)usage.ru_utime.tv_usec;
  f->sys_us = (uint64_t)usage.ru_stime.tv_sec * 1000000u + (uint64_t)usage.ru_stime.tv_usec;
  f->maxrss_kib = (uint64_t)usage.ru_maxrss;

  const long swaps = (long)k + 1;
  if (callgrind_from >= 0 && swaps == callgrind_from) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
  }
  if (callgrind_from >= 0 && swaps == callgrind_from + callgrind_frames) {
    CALLGRIND_DUMP_STATS_AT("steady frames");
    CALLGRIND_STOP_INSTRUMENTATION;
  }

  if (k + 1 < kMaxFrames) {
    struct frame *next = &frames[k + 1];
    const uint64_t since_start = swap_end - start_ns;
    next->attributed = attribute_window && since_start >= attribute_from_ns && since_start < attribute_to_ns;
    atomic_store_explicit(&current, k + 1, memory_order_relaxed);
  }
}

static void probe_swap(void *display, unsigned long drawable) {
  const uint64_t begin = now_ns();
  real_swap(display, drawable);
  const uint64_t end = now_ns();
  if (enabled) frame_end(begin, end);
}

static void *wrap_proc(const unsigned char *name, void *found) {
  if (found != NULL && strcmp((const char *)name, "glXSwapBuffers") == 0) {
    real_swap = (void (*)(void *, unsigned long))found;
    return (void *)probe_swap;
  }
  return found;
}

static void *probe_get_proc(const unsigned char *name) { return wrap_proc(name, real_get_proc(name)); }

static void *probe_get_proc_arb(const unsigned char *name) {
  return wrap_proc(name, real_get_proc_arb(name));
}

EXPORT void *dlsym(void *handle, const char *name) {
  resolve_dlsym();
  /* RTLD_NEXT would now start after the probe, not after the caller. */
  if (handle == RTLD_NEXT) atomic_fetch_add_explicit(&foreign_rtld_next, 1, memory_order_relaxed);
  void *found = real_dlsym(handle, name);
  if (found == NULL) return found;
  if (strcmp(name, "glXGetProcAddress") == 0) {
    real_get_proc = (void *(*)(const unsigned char *))found;
    return (void *)probe_get_proc;
  }
  if (strcmp(name, "glXGetProcAddressARB") == 0) {
    real_get_proc_arb = (void *(*)(const unsigned char *))found;
    return (void *)probe_get_proc_arb;
  }
  return wrap_proc((const unsigned char *)name, found);
}

EXPORT void glDrawElements(unsigned mode, int count, unsigned type, const void *indices) {
  if (real_draw_elements == NULL)
    real_draw_elements = (void (*)(unsigned, int, unsigned, const void *))next_symbol("glDrawElements");
  frames[atomic_load_explicit(&current, memory_order_relaxed)].draws++;
  real_draw_elements(mode, count, type, indices);
}

EXPORT void glDrawArrays(unsigned mode, int first, int count) {
  if (real_draw_arrays == NULL) real_draw_arrays = (void (*)(unsigned, int, int))next_symbol("glDrawArrays");
  frames[atomic_load_explicit(&current, memory_order_relaxed)].draws++;
  real_draw_arrays(mode, first, count);
}

EXPORT ssize_t write(int fd, const void *buffer, size_t count) {
  if (real_write == NULL) real_write = (ssize_t(*)(int, const void *, size_t))next_symbol("write");
  if (enabled && fd == 1 && count > 0 && ((const char *)buffer)[0] == '[') {
    struct frame *f = &frames[atomic_load_explicit(&current, memory_order_relaxed)];
    if (f->trace_lines++ == 0) f->first_trace_ns = now_ns();
  }
  return real_write(fd, buffer, count);
}

/* ---- set-up and report ---- */

static void parse_pair(const char *text, long *a, long *b) {
  char *end = NULL;
  *a = strtol(text, &end, 10);
  *b = (end != NULL && *end == ':') ? strtol(end + 1, NULL, 10) : 0;
}

__attribute__((constructor)) static void probe_start(void) {
  in_probe = 1;
  resolve_dlsym();
  real_write = (ssize_t(*)(int, const void *, size_t))next_symbol("write");
  dl_iterate_phdr(find_exe, NULL);
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  copy_name(exe_name, base_name(path));
  /* The unwinder loads itself on first use; do it now, not inside malloc. */
  void *warm[4];
  backtrace(warm, 4);

  const char *out = getenv("FRAMEPROBE_OUT");
  if (out != NULL && out[0] != '\0' && strlen(out) < sizeof out_path) {
    strcpy(out_path, out);
    start_ns = now_ns();
    const char *window = getenv("FRAMEPROBE_ATTRIBUTE");
    if (window != NULL) {
      long from = 0, to = 0;
      parse_pair(window, &from, &to);
      attribute_window = 1;
      attribute_from_ns = (uint64_t)from * 1000000u;
      attribute_to_ns = (uint64_t)to * 1000000u;
      frames[0].attributed = from <= 0;
    }
    const char *cg = getenv("FRAMEPROBE_CALLGRIND");
    if (cg != NULL) parse_pair(cg, &callgrind_from, &callgrind_frames);
    enabled = 1;
  }
  in_probe = 0;
}

static void put(int fd, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void put(int fd, const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) real_write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

__attribute__((destructor)) static void probe_report(void) {
  if (!enabled) return;
  in_probe = 1;
  enabled = 0;
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.part", out_path);
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  put(fd, "probe 1\n");
  put(fd, "exe %s\n", exe_name);
  put(fd, "start_ns %llu\n", (unsigned long long)start_ns);
  put(fd, "maxrss_kib %ld\n", usage.ru_maxrss);
  put(fd, "foreign_rtld_next %llu\n", (unsigned long long)atomic_load(&foreign_rtld_next));
  put(fd, "sites_dropped %llu\n", (unsigned long long)sites_dropped);
  const uint32_t last = atomic_load(&current);
  for (uint32_t k = 0; k <= last; ++k) {
    const struct frame *f = &frames[k];
    put(fd, "frame %u %llu %llu %llu %llu %llu %u %u %u %u %u %u %llu\n", k,
        (unsigned long long)f->swap_begin_ns, (unsigned long long)f->swap_end_ns,
        (unsigned long long)f->user_us, (unsigned long long)f->sys_us, (unsigned long long)f->maxrss_kib,
        (unsigned)f->allocs, (unsigned)f->exe_direct, (unsigned)f->exe_attributed, f->attributed, f->draws,
        f->trace_lines, (unsigned long long)f->first_trace_ns);
  }
  for (int i = 0; i < kMaxSites && sites[i].count != 0; ++i) {
    put(fd, "site %llu %s %s 0x%llx\n", (unsigned long long)sites[i].count, sites[i].caller, sites[i].via,
        (unsigned long long)sites[i].exe_pc);
  }
  put(fd, "end\n");
  close(fd);
  rename(tmp, out_path);
}
