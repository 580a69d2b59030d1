// fuzz_coverage: the edge map the instrumented framework and model fill
// while a case runs (gcc's -fsanitize-coverage=trace-pc calls one hook per
// basic block). The map is shared memory, so the child's run is seen by
// the driver; an edge is the pair of the last two blocks, hashed as AFL
// does, and its count is kept in powers-of-two buckets.
#ifndef DORVANTIC_FUZZ_COVERAGE_H
#define DORVANTIC_FUZZ_COVERAGE_H

#include <cstddef>
#include <cstdint>

constexpr size_t kMapSize = 1 << 16;

// Maps the shared edge map (once, before the first child).
void coverage_init();
// Clears the map before a run.
void coverage_reset();
// Folds the last run into the edges seen so far; returns how many new
// (edge, bucket) pairs it brought.
int coverage_merge();
// Distinct edges seen so far.
int coverage_edges();

#endif
