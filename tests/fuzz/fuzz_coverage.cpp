// fuzz_coverage: the trace-pc hook and the shared edge map (compiled
// without the coverage instrumentation itself).
#include "fuzz_coverage.h"

#include <sys/mman.h>

#include <cstring>

namespace {
uint8_t *shared;            // written by the child
uint8_t seen[kMapSize];     // buckets seen so far, one bit each
uintptr_t prevBlock;

uint8_t bucket(uint8_t n) {
  if (n <= 3) return n == 0 ? 0 : n == 1 ? 1 : n == 2 ? 2 : 4;
  return n < 8 ? 8 : n < 16 ? 16 : n < 32 ? 32 : n < 128 ? 64 : 128;
}
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  if (shared == nullptr) return;
  const uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const uintptr_t cur = (pc ^ (pc >> 16)) & (kMapSize - 1);
  uint8_t &cell = shared[cur ^ prevBlock];
  if (cell != 255) cell++;
  prevBlock = cur >> 1;
}

void coverage_init() {
  if (shared != nullptr) return;
  void *p = mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  shared = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void coverage_reset() {
  if (shared != nullptr) memset(shared, 0, kMapSize);
  prevBlock = 0;
}

int coverage_merge() {
  if (shared == nullptr) return 0;
  int fresh = 0;
  for (size_t i = 0; i < kMapSize; i++) {
    const uint8_t b = bucket(shared[i]);
    if ((b & ~seen[i]) != 0) {
      fresh++;
      seen[i] |= b;
    }
  }
  return fresh;
}

int coverage_edges() {
  int n = 0;
  for (size_t i = 0; i < kMapSize; i++) n += seen[i] != 0;
  return n;
}
