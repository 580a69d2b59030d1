// fuzz_mutate: the mutations of a fuzz case, aware of its line structure:
// values replaced by boundary values (nan, inf, extreme and integer-limit
// numbers), parameter lines inserted by the names the framework and the
// model declare, lines deleted, repeated or swapped, and byte-level flips,
// insertions and cuts; sections taken from another case. Deterministic for
// a given generator state.
#ifndef DORVANTIC_FUZZ_MUTATE_H
#define DORVANTIC_FUZZ_MUTATE_H

#include <cstdint>
#include <vector>

#include "fuzz_case.h"

struct Rng {
  uint64_t s;
  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// One to four stacked mutations of from; others supplies sections to splice.
FuzzCase mutate(const FuzzCase &from, const std::vector<FuzzCase> &others, Rng &rng);

#endif
