// heap_count: the heap entry points of one test program (malloc, calloc,
// realloc, and free of a pointer) count their calls into heapCalls while
// heapCounting is true, for the tests that a loop allocates nothing.
// Include it in exactly one source of a program: it defines the entry
// points. The sanitizers bring allocators of their own, so there nothing
// is defined, HEAP_COUNTING is 0 and the counting tests are left out.
#ifndef DORVANTIC_TEST_HEAP_COUNT_H
#define DORVANTIC_TEST_HEAP_COUNT_H

#include <cstddef>

inline long heapCalls = 0;
inline bool heapCounting = false;

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNTING 0
#else
#define HEAP_COUNTING 1
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) noexcept {
  if (heapCounting) heapCalls++;
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) noexcept {
  if (heapCounting) heapCalls++;
  return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n) noexcept {
  if (heapCounting) heapCalls++;
  return __libc_realloc(p, n);
}
void free(void *p) noexcept {
  if (heapCounting && p != nullptr) heapCalls++;
  __libc_free(p);
}
}
#endif

#endif
