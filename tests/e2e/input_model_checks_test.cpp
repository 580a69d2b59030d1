// demo1's own 'Required' conditions at their edges, end to end: each run
// holds one illegal cDifMxP line besides the case, so that it stops after
// input with exactly the case's reports (none for a value at a legal edge).
#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

struct ModelCheckCase {
  const char *what, *input;
  const char *reports;  // the case's lines in .stat, in order
};

const ModelCheckCase kChecks[] = {
    {"FiveCharacterFormat", "frmt %.10e\n", ""},
    {"NineCharacterFormat", "frmt %.123456g\n", "  Required: strlen(frmt)<9\n"},
    {"TenCharactersNoPercent", "frmt 0123456789\n",
     "  Required: strlen(frmt)<9\n  Required: !strncmp(frmt,\"%\",1)\n"},
    {"EmptyFormat", "frmt\n", "  Required: !strncmp(frmt,\"%\",1)\n"},
    {"ReducedModelWithoutFile", "onlyCuI 2\n",
     "  Required: onlyCuI==0 || (onlyCuI==1||onlyCuI==2) && *init_from_file\n"},
    {"ReducedModelWithFile", "onlyCuI 1\ninit_from_file prof.3\n", ""},
    {"NoSuchReducedModel", "onlyCuI 3\ninit_from_file prof.3\n",
     "  Required: onlyCuI==0 || (onlyCuI==1||onlyCuI==2) && *init_from_file\n"},
    {"StandardPotentialZero", "A3 0\n", ""},
    {"StandardPotentialPositive", "A3 0.1\n", "  Required: A3<=0.\n"},
    {"PorosityOne", "eps2 1\n", ""},
    {"PorosityZero", "eps2 0\n", "  Required: eps2>0.&&eps2<=1.\n"},
    {"NarrowerStepsInMedium2", "L2 0.5\ninterv2 75\n", "  Required: L2/interv2>L1/interv1\n"},
    {"EmptySpanInASteadyRun", "steady 1\ntEnd 0\n", "  Required: tEnd-tStart>0.\n"},
    {"NegativeStart", "tStart -1\n", "  Required: tStart>=0.\n"},
    {"NaNFailsItsCondition", "Tabs nan\n", "  Required: isfinite(Tabs)\n  Required: Tabs>0.\n"},
    // Conditions such as Gamma>0. pass an infinite value: every number
    // must also be finite.
    {"InfiniteGamma", "Gamma inf\n", "  Required: isfinite(Gamma)\n"},
    {"MinusInfiniteA3", "A3 -inf\n", "  Required: isfinite(A3)\n"},
    {"InfiniteA4", "A4 inf\n", "  Required: isfinite(A4)\n"},
    {"InfiniteRgas", "Rgas inf\n", "  Required: isfinite(Rgas)\n"},
    {"InfiniteTabs", "Tabs inf\n", "  Required: isfinite(Tabs)\n"},
};

class ModelCheck : public testing::TestWithParam<ModelCheckCase> {};

TEST_P(ModelCheck, Reports) {
  const ModelCheckCase &c = GetParam();
  RunSpec job;
  job.args = {"run", "in"};
  // The profiles file named must be there (else its own report).
  job.inputs = {{"in", std::string("cDifMxP0 1,1\n") + c.input}, {"prof.3", ""}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254) << r.err;
  const std::string want =
      std::string("  Illegal input line \"cDifMxP0 1,1\" ignored.\n") + c.reports + "\n\nJob started on ";
  const std::string &stat = r.file("run.stat");
  EXPECT_EQ(stat.substr(0, want.size()), want) << stat;
}

INSTANTIATE_TEST_SUITE_P(Edges, ModelCheck, testing::ValuesIn(kChecks),
                         [](const testing::TestParamInfo<ModelCheckCase> &i) { return i.param.what; });

// Model names are matched exactly: near misses are unknown, not errors.
TEST(ModelCheck, NearMissesAreUnknownNames) {
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs = {{"in", "cDifMxP0 1,1\nk05 1\nK5 1\nk5x 1\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254);
  for (const char *name : {"k05", "K5", "k5x"})
    EXPECT_NE(r.err.find(std::string("  Unknown input parameter \"") + name + "\" : input line \"" + name +
                         " 1\" ignored.\n"),
              std::string::npos)
        << name;
  EXPECT_EQ(r.file("run.stat").find("Unknown"), std::string::npos);
  EXPECT_NE(r.file("run.par").find("# k5 = 0.1 1/s\n"), std::string::npos);
}

}  // namespace
