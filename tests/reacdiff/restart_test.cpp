// read_profiles: a run continued from a profiles file of an earlier run
// starts at that file's time and reaches the same solution as the run that
// was not interrupted; a steady block carries no time to start from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reacdiff_run.h"

namespace {

const char *kRun =
    "L 1\nDif 1\nkRate 4\ninterv 10\nTau 0.5\ntStepInit 0.00390625\n"
    "maxScale 1.000000000001\ntOutMulF 1\nnOutOTH 1\ntEnd 0.5\n";

TEST(Restart, ContinuedRunMatchesTheUninterruptedOne) {
  ReacdiffRun whole(std::string(kRun) + "tOutInit 0.25\nend\n");
  ASSERT_EQ(whole.status, 0) << whole.text("stderr");
  // From the profiles at t = 0.25 on, with the same step.
  ReacdiffRun cont(std::string(kRun) + "tOutInit 0.5\ninit_from_file " + whole.dir +
                   "/OUT.1\nend\n");
  ASSERT_EQ(cont.status, 0) << cont.text("stderr");
  // Had tStart stayed 0, the profiles of t = 0.25 would have been taken
  // as those of t = 0 and the run would end far from the ones below.
  std::vector<TdepLine> td = cont.tdep();
  ASSERT_EQ(td.size(), 1u);
  EXPECT_NEAR(td[0].t, 0.5, 1e-12);
  Profiles a = whole.profiles("OUT.2"), b = cont.profiles("OUT.1");
  ASSERT_EQ(b.c.size(), a.c.size());
  EXPECT_NEAR(b.t, 0.5, 1e-12);
  // The same steps from the same level: equal up to the solves' rounding
  // (c is about 0.1 to 1; 64 steps of errors near 1e-16).
  for (size_t j = 0; j < a.c.size(); j++) EXPECT_NEAR(b.c[j], a.c[j], 1e-13) << "node " << j;
}

// steady = 2 writes the steady state first (OUT.1): its block must not
// carry a transient time heading, which a restart would take as its new
// start; "Steady State" is what the results tools know it by. Continued
// from it, a transient run starts from the steady state and stays there.
TEST(Restart, SteadyBlockOfSteady2CarriesNoTransientTime) {
  ReacdiffRun first(std::string(kRun) + "steady 2\ntOutInit 0.25\nend\n");
  ASSERT_EQ(first.status, 0) << first.text("stderr");
  Profiles steadyBlock = first.profiles("OUT.1");
  EXPECT_EQ(steadyBlock.t, -1.);
  EXPECT_NE(first.text("OUT.1").find("# Steady State after"), std::string::npos);
  EXPECT_NEAR(first.profiles("OUT.2").t, 0.25, 1e-12);
  ReacdiffRun cont(std::string(kRun) + "tOutInit 0.5\ninit_from_file " + first.dir +
                   "/OUT.1\nend\n");
  ASSERT_EQ(cont.status, 0) << cont.text("stderr");
  Profiles end = cont.profiles("OUT.1");
  EXPECT_NEAR(end.t, 0.5, 1e-12);
  ASSERT_EQ(end.c.size(), steadyBlock.c.size());
  // The steady state solves every step's equations (to the Newton
  // tolerance, far below 1e-12 for c of size 0.27 to 1).
  for (size_t j = 0; j < end.c.size(); j++)
    EXPECT_NEAR(end.c[j], steadyBlock.c[j], 1e-12) << "node " << j;
}

TEST(Restart, FileWithTheWrongNumberOfNodesEndsTheRun) {
  ReacdiffRun first(std::string(kRun) + "tOutInit 0.25\nend\n");
  ASSERT_EQ(first.status, 0);
  ReacdiffRun fewer(std::string(kRun) + "interv 12\ntOutInit 0.5\ninit_from_file " +
                    first.dir + "/OUT.1\nend\n");
  EXPECT_EQ(fewer.status, 22);
  EXPECT_NE(fewer.text("stderr").find("fewer lines than nodes"), std::string::npos);
  ReacdiffRun more(std::string(kRun) + "interv 8\ntOutInit 0.5\ninit_from_file " +
                   first.dir + "/OUT.1\nend\n");
  EXPECT_EQ(more.status, 21);
}

}  // namespace
