// The stop after input (.stat, .par, exit status -2) and the round trip of
// the parameter record: read back as input it reproduces every parameter.
#include <gtest/gtest.h>

#include "journey_util.h"
#include "run_demo.h"

namespace {

TEST(InputRecord, StopAfterInput) {
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs = {{"in",
                  "TOL 1e-3x\n"
                  "cDifMxP1 = 10., 1e-4\n"
                  "frmt %.12345678g\n"
                  "onlyCuI 1\n"
                  "k05 1\n"
                  "L2 0.2\n"
                  "tEnd = 3.6e+04 sec\ntOutInit 1800\n"
                  "strict 0\ncDifMxMode 4\ncDifMxP2 1e3,1e-3\n"
                  "eps2 0"}};  // the last line has no line end: still applied
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254);
  const std::string stat =
      "  The input value of \"TOL\" (double), 1e-3x, has illegal trailing characters: x\n"
      "  Illegal input line \"cDifMxP1 = 10.,\" ignored.\n"
      "  The input value of \"frmt\" (string), %.12345678g, is longer than 10 characters reserved for it.\n"
      "  Required: L2/interv2>L1/interv1\n"
      "  Required: onlyCuI==0 || (onlyCuI==1||onlyCuI==2) && *init_from_file\n"
      "  Required: eps2>0.&&eps2<=1.\n"
      "  Input for cDifMxP1 is missing.\n"
      "\n";
  // The errors, then exitTR's ending of an input stop: dates and code line.
  const std::string &statText = r.file("run.stat");
  EXPECT_EQ(statText.substr(0, stat.size()), stat);
  EXPECT_EQ(statText.find("\nJob started on ", stat.size()), stat.size());
  const std::string codeLine = "\n-2: Correct the illegal input value(s) and rerun!\n";
  EXPECT_EQ(statText.rfind(codeLine), statText.size() - codeLine.size());
  EXPECT_NE(r.err.find("  Unknown input parameter \"k05\" : input line \"k05 1\" ignored.\n"), std::string::npos);
  EXPECT_EQ(r.file("run.stat").find("k05"), std::string::npos);  // not an error
  EXPECT_NE(r.err.find("\n -2: Correct the illegal input value(s) and rerun!\n"), std::string::npos);

  ASSERT_TRUE(r.has("run.par"));
  std::vector<std::string> par = lines_of(r.file("run.par"));
  ASSERT_GT(par.size(), 10u);
  EXPECT_EQ(par[0], "# CmntC = #\t(a control input parameter)");
  EXPECT_EQ(par[1], "#");
  EXPECT_EQ(par[2].substr(0, 24), "# File: run.par     Crea");
  EXPECT_EQ(par[3], "# ");
  EXPECT_EQ(par[4], "# \t\t\tDORVANTIC");
  const std::string &text = r.file("run.par");
  EXPECT_NE(text.find("# Input parameters:\n# ================\n# \n# Control parameters:\n"), std::string::npos);
  EXPECT_NE(text.find("# TOL = 0.001\n"), std::string::npos);  // the converted part
  EXPECT_NE(text.find("# tEnd = 3.6e+04 sec\n"), std::string::npos);
  EXPECT_NE(text.find("# cDifMxP2 = 1e+03,0.001\n# cDifMxEnd = 1e-05\n"), std::string::npos);
  EXPECT_NE(text.find("# frmt = %.8g\n"), std::string::npos);
  EXPECT_NE(text.find("# Tabs = 298.2 K\n# end of input data\n# -----------------\n#\n"
                      "#    cDifMxf(t) = piece-wise linear function between the\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("# \t(?,?)\n# \t(1e+03, 0.001)\n# \t(tEnd=3.6e+04, 1e-05)\n# \n"), std::string::npos)
      << text;
}

TEST(InputRecord, RoundTrip) {
  // Every kind of parameter away from its default, plus one illegal line
  // that changes nothing, so that the run stops and writes its record.
  const std::string input =
      "cDifMxP0 1,1\n"
      "steady 2\nmonitor 3\nTOL 0.25\nTOLC 7\nTau 0.4\nNIG -0.25\nnIterM 9\n"
      "tStart 1000\ntEnd 100\ntStepInit 0.5\nmaxScale 1.3\ntOutInit 900\ntOutMulF 1.25\n"
      "nOutOTH 5\nsepProf 0\necho" "Init 1\nstrict 1\ncDifMxMode 5\ncDifMxInit 0.002\n"
      "cDifMxEnd 0.125\ncDifMxP3 300,0.03\ncDifMxP1 800,0.01\ncDifMxP2 500,0.02\n"
      "init_from_file prof.7\n"
      "L1 0.75\nL2 30\ninterv1 60\ninterv2 50\nfrmt %.6e\nZERO 0\nonlyCuI 2\nD0 1.5e-9\n"
      "k5 0.2\nn0 3\nA3 -0.2\nCmed2 2e-4\neps2 0.01\nTabs 300.5\n"
      "CmntC %\n";
  RunSpec first;
  first.args = {"one", "in"};
  first.inputs = {{"in", input}};
  RunResult a = run_demo(first);
  ASSERT_EQ(a.status, 254) << a.err;
  ASSERT_TRUE(a.has("one.par"));
  // demo1's own condition on tEnd > tStart fails too; the illegal line is ours.
  EXPECT_NE(a.file("one.stat").find("  Illegal input line \"cDifMxP0 1,1\" ignored.\n"), std::string::npos);

  RunSpec second;
  second.args = {"one", "in"};  // same root: the File: lines agree
  second.inputs = {{"in", "cDifMxP0 1,1\n" + a.file("one.par")}};
  RunResult b = run_demo(second);
  ASSERT_EQ(b.status, 254) << b.err;
  EXPECT_EQ(without_dates(b.file("one.par")), without_dates(a.file("one.par")));
  EXPECT_EQ(without_dates(b.file("one.stat")), without_dates(a.file("one.stat")));

  // And the record did hold the values given, in absolute times.
  const std::string &par = a.file("one.par");
  EXPECT_EQ(par.substr(0, 35), "# CmntC = %\t(a control input parame");
  for (const char *line : {"% steady = 2\n", "% tStart = 1000 sec\n", "% tEnd = 1e+02 sec\n",
                           "% cDifMxP1 = 8e+02,0.01\n% cDifMxP2 = 5e+02,0.02\n% cDifMxP3 = 3e+02,0.03\n",
                           "% cDifMxEnd = 1.25e-01\n", "% init_from_file = prof.7\n",
                           "% frmt = %.6e\n", "% Tabs = 300.5 K\n", "% NIG = -0.25\n",
                           "%    following points (tStart-t,cDifMx):\n% \t(tStepInit=5e-01, 0.002)\n"
                           "% \t(2e+02, 0.01)\n% \t(5e+02, 0.02)\n% \t(7e+02, 0.03)\n"
                           "% \t(tStart-tEnd=9e+02, 0.125)\n% \n"})
    EXPECT_NE(par.find(line), std::string::npos) << line << "\n" << par;
}

}  // namespace
