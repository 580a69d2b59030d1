// Journey: the .par record of a run fed back as the input of a new run
// gives the same run: the same record and the same result files, apart
// from the dates of writing.
#include <gtest/gtest.h>

#include <algorithm>

#include "journey_util.h"

namespace {

TEST(JourneyParRecord, RecordAsInputRepeatsTheRun) {
  RunSpec first;
  first.args = {"R", "in"};
  first.inputs["in"] =
      "steady 0\nmonitor -1\ntEnd 2e6\ntOutInit 5e5\ntOutMulF 1.5\nnOutOTH 3\n"
      "strict 0\ncDifMxMode 2\ncDifMxInit 0.02\ncDifMxEnd 1e-4\ntStepInit 0.01\n"
      "interv1 10\ninterv2 8\nL2 12.5\nfrmt %.10e\nk5 0.2\nend\n";
  RunResult a = run_demo(first);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_TRUE(a.has("R.par"));

  RunSpec again;
  again.args = {"R", "in"};
  again.inputs["in"] = a.file("R.par");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;

  std::vector<std::string> names;
  for (const auto &f : a.files) names.push_back(f.first);
  std::vector<std::string> namesB;
  for (const auto &f : b.files) namesB.push_back(f.first);
  EXPECT_EQ(namesB, names);
  for (const char *n : {"R.1", "R.2", "R.tdep", "R.diag", "R.stat"})
    EXPECT_TRUE(a.has(n)) << n;
  for (const std::string &n : names) {
    if (n == "R.stat") continue;  // CPU times
    EXPECT_EQ(without_dates(b.file(n)), without_dates(a.file(n))) << n;
  }
  // The .stat lines up to their CPU columns.
  std::vector<std::string> sa = lines_of(without_dates(a.file("R.stat"))),
                           sb = lines_of(without_dates(b.file("R.stat")));
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    std::vector<std::string> fa = fields(sa[i]), fb = fields(sb[i]);
    if (fa.size() == 7 && sa[i][0] != '#') {  // time, file, 2 CPU, steps, calls, iterations
      fa[2] = fa[3] = fb[2] = fb[3] = "";
    }
    if (sa[i].find("CPU") != std::string::npos || sa[i].find("Totals") != std::string::npos ||
        sa[i].find("Job started") != std::string::npos || sa[i].find("terminated on") != std::string::npos)
      continue;
    EXPECT_EQ(fb, fa) << "R.stat line " << i;
  }
}

}  // namespace

namespace {

// An illegal exclusion list stops the run after input, and the parameter
// record of the stopped run holds the list as typed, so that the record,
// fed back as input, reports the same error again (and can be corrected).
class IllegalExclusionList : public ::testing::TestWithParam<const char *> {};

TEST_P(IllegalExclusionList, RecordKeepsTheTextTyped) {
  const std::string text = GetParam();
  RunSpec first;
  first.args = {"X", "in"};
  first.inputs["in"] = "cDiffMfExcl " + text + "\nend\n";
  RunResult a = run_demo(first);
  ASSERT_EQ(a.status, 254) << a.err;
  EXPECT_FALSE(a.signaled);
  EXPECT_NE(a.file("X.stat").find("  Illegal cDiffMfExcl=" + text + "  :  neqns=6; "),
            std::string::npos) << a.file("X.stat");
  EXPECT_NE(a.file("X.stat").find("\n-2: Correct the illegal input value(s) and rerun!\n"),
            std::string::npos) << a.file("X.stat");
  ASSERT_TRUE(a.has("X.par"));
  EXPECT_NE(a.file("X.par").find("\n# cDiffMfExcl = " + text + "\n# init_from_file =\n"),
            std::string::npos) << a.file("X.par");
  EXPECT_NE(a.file("X.par").find("# end of input data\n"), std::string::npos);

  RunSpec again;
  again.args = {"Y", "in"};
  again.inputs["in"] = a.file("X.par");
  RunResult b = run_demo(again);
  EXPECT_EQ(b.status, 254) << b.err;
  EXPECT_NE(b.file("Y.stat").find("  Illegal cDiffMfExcl=" + text + "  :  "), std::string::npos)
      << b.file("Y.stat");
}

// A count without its colon, a count too large (no index read), an index
// too large after a first one.
INSTANTIATE_TEST_SUITE_P(Lists, IllegalExclusionList, testing::Values("2,3", "7:1", "2:1,9"));

}  // namespace
