// Journey: a transient run, then a run continued from one of its profiles
// files with a later tEnd. The continued run starts at the file's time,
// begins with the profiles it read, continues Int_icorr from the earlier
// .tdep file and ends at its own tEnd.
#include <gtest/gtest.h>

#include "journey_util.h"

namespace {

const char *kGrid = "interv1 10\ninterv2 10\n";

TEST(JourneyRestart, ContinuesFromTheSecondProfilesFile) {
  RunResult a = short_run("A", 3e6, kGrid);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_TRUE(a.has("A.2")) << a.err;
  ASSERT_EQ(heading_time(a.file("A.2")), 2e6);

  RunSpec again =
      continuation(a, "A", "A.2", "B",
                   std::string("steady 0\nmonitor -1\ntEnd 5e6\ntOutInit 3e6\ntOutMulF 1\n"
                               "nOutOTH 2\nechoInit 1\ninit_from_file A.2\n") +
                       kGrid + "end\n");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.err.find("Transient-run profiles for t = 2000000 sec read in from file A.2\n"
                       "This time will become the new tStart\n"),
            std::string::npos)
      << b.err;

  // The first profiles of the new run are those of the file, to the digits
  // the file holds.
  ASSERT_TRUE(b.has("B.0"));
  EXPECT_NE(b.file("B.0").find("(after reinitialization from A.2)"), std::string::npos);
  EXPECT_EQ(data_lines(b.file("B.0")), data_lines(a.file("A.2")));

  // Int_icorr goes on from the earlier run's value at t = 2e6 s.
  std::vector<TdepRow> rowsA = tdep_rows(a.file("A.tdep")), rowsB = tdep_rows(b.file("B.tdep"));
  ASSERT_FALSE(rowsA.empty());
  ASSERT_GE(rowsB.size(), 2u) << b.file("B.tdep");
  const TdepRow *nearest = &rowsA[0];
  for (const TdepRow &r : rowsA)
    if (std::fabs(r.years * kYear - 2e6) < std::fabs(nearest->years * kYear - 2e6)) nearest = &r;
  EXPECT_NEAR(rowsB[0].years * kYear, 2e6, 1e-6 * 2e6);
  EXPECT_EQ(rowsB[0].text[3], nearest->text[3]) << b.file("B.tdep");
  EXPECT_GT(std::stod(rowsB[0].text[3]), 0.);
  for (size_t i = 1; i < rowsB.size(); ++i)
    EXPECT_GE(std::stod(rowsB[i].text[3]), std::stod(rowsB[i - 1].text[3])) << "row " << i;

  // The continued run ends at its own tEnd (not 5e6 s after the new start):
  // profiles at 3e6, 4e6 and 5e6 s, the last .tdep row at 5e6 s.
  EXPECT_EQ(heading_time(b.file("B.1")), 3e6);
  EXPECT_EQ(heading_time(b.file("B.3")), 5e6);
  EXPECT_FALSE(b.has("B.4"));
  EXPECT_NEAR(rowsB.back().years * kYear, 5e6, 1e-6 * 5e6);
  for (const TdepRow &r : rowsB) EXPECT_LE(r.years * kYear, 5e6 * (1 + 1e-7));
}

// The final profiles file of a finished run continues it: the earlier .tdep
// file ends with the line of that very time, written in years to the
// digits of frmt, which may fall a little before the file's tStart.
TEST(JourneyRestart, ContinuesAFinishedRunFromItsFinalProfiles) {
  RunResult a = short_run("A", 2e6, kGrid);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(heading_time(a.file("A.2")), 2e6);
  ASSERT_FALSE(a.has("A.3"));

  RunSpec again = continuation(a, "A", "A.2", "B",
                               std::string("steady 0\nmonitor -1\ntEnd 3e6\ntOutInit 3e6\n"
                                           "init_from_file A.2\n") +
                                   kGrid + "end\n");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<TdepRow> rowsA = tdep_rows(a.file("A.tdep")), rowsB = tdep_rows(b.file("B.tdep"));
  ASSERT_FALSE(rowsA.empty());
  ASSERT_FALSE(rowsB.empty());
  EXPECT_EQ(rowsB[0].text[3], rowsA.back().text[3]);
  EXPECT_EQ(heading_time(b.file("B.1")), 3e6);
}

}  // namespace
