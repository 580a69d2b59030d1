// demo1's help options, the overlong output root and an unopenable input
// file, run end to end.
#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

// The text after the monitor box: what the input phase wrote.
std::string after_startup(const std::string &err) {
  // The marker is the tail of the monitor box, and its first occurrence counts. It is five
  // characters long with its line end, hence the 5 added below.
  size_t p = err.find("^~^~\n");
  // Without the marker the whole text comes back, so a comparison that then fails still shows
  // everything the program wrote.
  return p == std::string::npos ? err : err.substr(p + 5);
}

// The listing is compared as a whole, so a new parameter, a changed default, another order or
// unit, or extra text after the last line makes this test fail until the expected string is
// updated.
TEST(InputOptions, DefaultsListing) {
  RunSpec job;
  job.args = {"-d"};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.files.empty());
  const std::string expected =
      "\nInput parameters and their default values:\n"
      "=========================================\n\n"
      "Control parameters:\n------------------\n"
      "steady = 0\nmonitor = 0\nCmntC = #\nTOL = 1\nTOLC = 10\nTau = 0.1\nNIG = 0.5\nnIterM = 7\n"
      "tStart = 0 sec\ntEnd = 1.6e+16 sec\ntStepInit = 0.001 sec\nmaxScale = 1.1\n"
      "tOutInit = 2.6298e+06 sec\ntOutMulF = 1.4\nnOutOTH = -20\nsepProf = 1\necho" "Init = 0\n"
      "strict = -1\ncDifMxMode = 1\ncDifMxInit = 0.01\ncDifMxEnd = 1e-05\ncDiffMfExcl =\n"
      "init_from_file =\nseed = 0\nscheme = 0\nrtol = 0.0001\natol = 1e-12\nmaxOrder = 5\n"
      "\nPDM parameters:\n--------------\n"
      "L1 = 0.5 m\nL2 = 25 m\ninterv1 = 75\ninterv2 = 45\nfrmt = %.8g\nZERO = 1e-24 mol/m^3\n"
      "onlyCuI = 0\nD0 = 1.7e-09 m^2/s\nD1 = 5.5e-10 m^2/s\nD3 = 6e-10 m^2/s\nk5 = 0.1 1/s\n"
      "km5 = 1 1/s\nk7 = 0.029 m^3/(mol.s)\nk8 = 1e-08 m^3/(mol.s)\nk9 = 1e-05 1/s\n"
      "km9 = 1e-06 1/s\nk11 = 2e-06 m^3/(mol.s)\nkm11 = 1e-06 1/s\nn0 = 4\nn1 = 1\nGamma = 0.7\n"
      "A1 = 0.2065 A^3/mol^2\nA2 = 13.7 A.m/mol\nA3 = -0.105 V\nA4 = 0.0006281 m^2/A\n"
      "Cmed1 = 0.2 mol/m^3\nCmed2 = 0.00031 mol/m^3\nc1sat = 0.1 mol/m^3\nc3sat = 0.000167 mol/m^3\n"
      "s2max = 140.25 mol/m^3\ntau1 = 0.1\ntau2 = 0.0029355\neps1E = 0.1\neps1A = 0.2\neps2 = 0.003\n"
      "Rgas = 8.314 J/(K.mol)\nFarad = 96487 C/mol\nTabs = 298.2 K\n";
  EXPECT_EQ(after_startup(r.err), expected);
}

// Unlike the exact match for -d, these checks look for excerpts, so most descriptions can be
// reworded without touching the test.
TEST(InputOptions, HelpAndControlListings) {
  RunSpec job;
  job.args = {"-p"};
  RunResult p = run_demo(job);
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.err.find("\nInput parameters, their default values and their description:\n"
                       "============================================================\n"),
            std::string::npos);
  EXPECT_NE(p.err.find("L1 = 0.5 m\n   Thickness of medium 1\n\nL2 = 25 m\n"), std::string::npos);
  // The escape stands for one non-ASCII character, so the match depends on test and program
  // encoding it as the same bytes.
  EXPECT_NE(p.err.find("nIterM = 7\n   Desired (\u2248 maximum) number of NR iterations"), std::string::npos);

  // The two extra words must change nothing: the listing still appears, the status is 0 and no
  // output file is created.
  job.args = {"-c", "ignored", "words"};
  RunResult c = run_demo(job);
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(after_startup(c.err).find(
                "\nControl parameters, their default values and their purpose:\n------------------\n\n"
                "steady = 0\n   0 - The main purpose of this program - the time-dependent (transient)\n"),
            std::string::npos)
      << c.err;
  // This is where -c differs from -d: the model's own parameters must stay out of the listing.
  EXPECT_EQ(c.err.find("PDM parameters"), std::string::npos);
  EXPECT_TRUE(c.files.empty());
}

TEST(InputOptions, UsagePage) {
  for (const char *opt : {"-h", "-x"}) {
    RunSpec job;
    job.args = {opt};
    RunResult r = run_demo(job);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Usage:\n\n To get help:  demo1 -h  ...  prints this page\n"), std::string::npos);
    EXPECT_NE(r.err.find("                         'Output' :  DEMO1\n"), std::string::npos);
    EXPECT_NE(r.err.find("          DEMO1.par, [DEMO1.tdep,] [DEMO1.diag,] DEMO1.stat   - see above )\n"
                         "     `stdin` : interactively from command line, or from a pipe.\n\n"),
              std::string::npos);
    EXPECT_TRUE(r.files.empty());
  }
}

// Tests both sides of the limit. A root of 75 characters needs 81: 75, plus 5 for an ending such
// as .stat, plus 1 for the closing null. One of 74 needs 80 and is accepted.
TEST(InputOptions, RootLengthLimit) {
  RunSpec job;
  job.args = {std::string(75, 'r'), "in"};
  // An illegal nIterM keeps the accepted case short: that run stops right after input and
  // calculates nothing.
  job.inputs = {{"in", "nIterM 1\n"}};
  RunResult tooLong = run_demo(job);
  // An exit status keeps only the low eight bits, so 251 is code -5, just as 254 is -2.
  EXPECT_EQ(tooLong.status, 251);
  EXPECT_NE(tooLong.err.find("Output root name, " + std::string(75, 'r') +
                             ", is too long. Either shorten it, or increase MAX1_STR_LEN to at least 81"),
            std::string::npos);
  EXPECT_TRUE(tooLong.files.empty());

  // Only the arguments are replaced; the input file set above is used again.
  job.args = {std::string(74, 'r'), "in"};
  RunResult fits = run_demo(job);
  EXPECT_EQ(fits.status, 254);  // reads the input and stops for nIterM
  EXPECT_TRUE(fits.has(std::string(74, 'r') + ".par"));
  EXPECT_TRUE(fits.has(std::string(74, 'r') + ".stat"));
}

TEST(InputOptions, UnopenableInputTurnsIntoDialogue) {
  RunSpec job;
  job.args = {"out", "missing.in"};
  // Once the file cannot be opened, input comes from stdin. The value is illegal on purpose, so
  // status 254 and the error in out.stat show that this text was really read.
  job.stdinText = "nIterM 1\n";
  RunResult r = run_demo(job);
  const std::string msg = "!!!! Couldn't open input file 'missing.in', switching to interactive input: !!!!";
  EXPECT_NE(r.err.find(std::string(msg.size(), '!') + "\n" + msg + "\n\n"), std::string::npos);
  // Checks the literal above, not the program: the fixed text takes 70 characters and the name 10,
  // so the row of exclamation marks is 80 wide.
  EXPECT_EQ(msg.size(), strlen("missing.in") + 70);
  EXPECT_NE(r.err.find(" If you continue now, the following output files will be created:\n"
                       " out.1, out.2, out.3, ...,\n out.par, out.tdep, out.stat and out.diag .\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 254);
  // The error, then exitTR's ending of an input stop.
  EXPECT_EQ(r.file("out.stat").rfind("  Required: nIterM>2\n\n\nJob started on ", 0), 0u);
}

}  // namespace
