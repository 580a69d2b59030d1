// The time loop allocates nothing on the heap: the heap calls of this test
// program (heap_count.h) are counted while whole profile intervals (time
// steps, pr_Other instants, profile outputs) run. Not built into the
// sanitizer build, whose allocator cannot be interposed this way.
#include "heap_count.h"
#include "nl3bandv.h"
#include "transient_fixture.h"

#if HEAP_COUNTING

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
    runFrame.span = 1e6;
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
    heapCounting = true;
    heapCalls = 0;
    const int64_t steps = runCounts.totTSteps;
    for (int k = 0; k < 3; k++) profile_interval(&tOth);
    heapCounting = false;
    testing::internal::GetCapturedStderr();
    EXPECT_GT(runCounts.totTSteps, steps) << "no steps were made";
    EXPECT_EQ(heapCalls, 0) << "strict " << strictCase;
  }
}

}  // namespace

#endif
