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
