// Journey: a steady-state run (steady = 1) whose profiles file seeds a
// transient run. The file ends with the steady-state iCorr line; the
// transient run keeps its own tStart and starts a fresh Int_icorr.
#include <gtest/gtest.h>

#include <algorithm>

#include "journey_util.h"

namespace {

const char *kGrid = "interv1 10\ninterv2 10\n";

TEST(JourneySteadySeed, SteadyProfilesStartATransientRun) {
  RunSpec st;
  st.args = {"S", "in"};
  st.inputs["in"] = std::string("steady 1\n") + kGrid + "end\n";
  RunResult s = run_demo(st);
  ASSERT_EQ(s.status, 0) << s.err;
  ASSERT_TRUE(s.has("S")) << s.err;
  ASSERT_NE(s.file("S").find("Steady State results"), std::string::npos);
  ASSERT_NE(s.file("S").find("Steady state: iCorr = "), std::string::npos);

  RunSpec tr;
  tr.args = {"T", "in"};
  tr.inputs["in"] = std::string("steady 0\nmonitor -1\ntEnd 2e6\ntOutInit 1e6\ntOutMulF 1\n"
                                "nOutOTH 2\nechoInit 1\ninit_from_file S\n") + kGrid + "end\n";
  tr.inputs["S"] = s.file("S");
  RunResult t = run_demo(tr);
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.err.find("Steady-state run results (profiles) read in from S\n"), std::string::npos)
      << t.err;
  EXPECT_EQ(t.err.find("This time will become the new tStart"), std::string::npos);
  EXPECT_EQ(data_lines(t.file("T.0")), data_lines(s.file("S")));

  // tStart stays 0: a fresh integral from 0, profiles at 1e6 and 2e6 s.
  EXPECT_NE(t.file("T.tdep").find("# Int_icorr is Int(icorr dt) from 0 sec to present\n"),
            std::string::npos) << t.file("T.tdep");
  std::vector<TdepRow> rows = tdep_rows(t.file("T.tdep"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].years, 0.);
  EXPECT_EQ(std::stod(rows[0].text[3]), 0.);
  EXPECT_EQ(heading_time(t.file("T.1")), 1e6);
  EXPECT_EQ(heading_time(t.file("T.2")), 2e6);

  // Started on the steady state, the run stays near it: at its end O2 and
  // dissolved Cu(I), the species that carry the corrosion, are within 1% of
  // their largest steady value everywhere. (Initialize would have put
  // 2e-4 mol/dm^3 of O2 into medium 1 and no Cu(I) at all.) The Cu(II)
  // forms lie some ten orders below them, under the solver's tolerance.
  std::vector<std::string> steadyRows = data_lines(s.file("S")), endRows = data_lines(t.file("T.2"));
  ASSERT_EQ(endRows.size(), steadyRows.size());
  for (int k = 1; k <= 2; ++k) {
    double big = 0.;
    for (const std::string &row : steadyRows) big = std::max(big, std::fabs(std::stod(fields(row)[k])));
    for (size_t j = 0; j < steadyRows.size(); ++j)
      EXPECT_NEAR(std::stod(fields(endRows[j])[k]), std::stod(fields(steadyRows[j])[k]), 1e-2 * big)
          << "node " << j << " column " << k;
  }
}

}  // namespace
