// The time loop allocates nothing on the heap: malloc, calloc and realloc
// of this test program are counted while whole profile intervals (time
// steps, pr_Other instants, profile outputs) run. Not built into the
// sanitizer build, whose allocator cannot be interposed this way.
#include "nl3bandv.h"
#include "transient_fixture.h"

#if !defined(__SANITIZE_ADDRESS__)

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

extern "C" void *malloc(size_t n) {
  if (counting) allocations++;
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
  if (counting) allocations++;
  return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
  if (counting) allocations++;
  return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

namespace {

class NoAlloc : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    resize(3, 40);
    fill(0.5, 0.5);
    // Each stream gets its buffer at its first write, its file header.
    fputs("# header\n", statFile);
    fputs("# header\n", profFile);
    fputs("# header\n", diagFile);
    sepProf = 0;  // one profiles file: no file is opened inside the loop
    tStart = 0.;
    tEnd = 1e6;
    cDifMxSpan = 1e6;
    tOutInit = 10.;
    tOutMulF = 1.4;
    nOutOTH = 4;
    tStepInit = 0.001;
    monitor = 1;
    initNL3BANDV(neqns, nodes, c);
  }
  void TearDown() override {
    freeNL3BANDV();
    TransientFixture::TearDown();
  }
};

TEST_F(NoAlloc, ProfileIntervalsAllocateNothing) {
  for (int strictCase : {-1, 1}) {
    set_strict(strictCase);
    cDifMxInit = 1e-3;
    transient_setup();
    double tOth = 0.;
    testing::internal::CaptureStderr();
    profile_interval(&tOth);  // warm-up: stream buffers are made on first use
    counting = true;
    allocations = 0;
    const int64_t steps = totTSteps;
    for (int k = 0; k < 3; k++) profile_interval(&tOth);
    counting = false;
    testing::internal::GetCapturedStderr();
    EXPECT_GT(totTSteps, steps) << "no steps were made";
    EXPECT_EQ(allocations, 0) << "strict " << strictCase;
  }
}

}  // namespace

#endif
