// The dialogue driven through a pipe, quit and bye, and "???".
#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

// Input comes from a pipe, so typed commands are not echoed and each prompt is followed directly
// by its answer. Commands that print nothing leave their prompts side by side, which is why four
// stand in a row before the cDifMxP1 listing: one for the empty query, two for the settings, one
// for the query that answers.
TEST(InputDialogue, CommandsThroughAPipe) {
  RunSpec job;
  job.stdinText = "?c-\n??tOut\n?cDifMxP1\ncDifMxP1 5,1e-3\ncDifMxP12 7,1e-3\n?cDifMxP1\n?m-\n???\n";
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0);  // ??? prints the usage page and ends
  const std::string &e = r.err;
  size_t menu = e.find(" If you end input now, default input parameter values would be used.\n");
  ASSERT_NE(menu, std::string::npos);
  // Menu, a newline, then the prompt; ?c- answers with an empty line first.
  size_t c = e.find("  Ctrl+C   will terminate execution at any stage.\n\n# \nsteady = 0\n");
  ASSERT_NE(c, std::string::npos) << e;
  EXPECT_NE(e.find("cDifMxInit = 0.01\ncDifMxEnd = 1e-05\ncDiffMfExcl =\ninit_from_file =\nseed = 0\n"
                   "scheme = 0\nrtol = 0.0001\natol = 1e-12\nmaxOrder = 5\n# "), std::string::npos);
  EXPECT_NE(e.find("# tOutInit = 2.6298e+06 sec\n   Initial time (tOut) for c profiles output\n"
                   "tOutMulF = 1.4\n   Rate of increase of the time interval between subsequent c "
                   "profiles outputs:\n   Next_tOut = tOut + (tOut - previous_tOut) * tOutMulF\n# "),
            std::string::npos)
      << e;
  // No table yet: nothing; then points 1 and 12, each line after its prompt.
  EXPECT_NE(e.find("tOutMulF\n# # # # cDifMxP1 = 5e+00,0.001\ncDifMxP12 = 7e+00,0.001\n# "),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("# ... demo1 - ouput\n\nL1 = 0.5 m\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Tabs = 298.2 K\n# \n\t\t\tDORVANTIC\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Usage:\n\n To get help:  demo1 -h"), std::string::npos);
  EXPECT_TRUE(r.files.empty());  // no .stat before the end of the dialogue
}

TEST(InputDialogue, DefaultRootAndMenuWording) {
  RunSpec job;
  // The adjacent literals join, so the program reads echoInit 1 as its second command.
  job.stdinText = "sepProf -1\necho" "Init 1\n?\nquit\n";
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 102);
  EXPECT_NE(r.err.find(" DEMO1.0, DEMO1.par, DEMO1.tdep and DEMO1.stat .\n\n"
                       " To modify an input parameter, enter its name followed by its\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n102: (2) Interrupted by user\n"), std::string::npos);
  EXPECT_TRUE(r.files.empty());
}

TEST(InputDialogue, QuitOrByeInAFileLeavesNoStat) {
  for (const char *word : {"quit", "qu", "bye", "by"}) {
    RunSpec job;
    job.args = {"out", "in"};
    // The malformed number comes before the quit word, so status 102 shows that quitting wins over
    // the 254 with which rejected input ends a run.
    job.inputs = {{"in", std::string("TOL 1e-3x\n") + word + "\nTOL 2\n"}};
    RunResult r = run_demo(job);
    EXPECT_EQ(r.status, 102) << word;
    EXPECT_NE(r.err.find("\n102: (2) Interrupted by user\n"), std::string::npos);
    // The input file in is not counted in files, so empty means the run itself left nothing.
    EXPECT_TRUE(r.files.empty()) << word;
  }
}

TEST(InputDialogue, EndOfInputWithoutErrorsGoesOn) {
  RunSpec job;
  job.stdinText = "TOL 2\nend\nnIterM 1\n";
  RunResult r = run_demo(job);
  EXPECT_NE(r.err.find("... demo1 - CHECK_PAR\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Required"), std::string::npos);
  // Only the input-error status is ruled out; how the calculation itself ends is left open.
  EXPECT_NE(r.status, 254);
  EXPECT_TRUE(r.has("DEMO1.stat"));
}

}  // namespace
