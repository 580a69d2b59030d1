// The input reader on single lines and short files: the line-reading rules,
// typed values, the missing-value rule, comment characters, the hand-written
// parameters and the end-of-input checks, one table of cases.
#include <cmath>

#include "input_fixture.h"
#include "run_end.h"

// These stand outside the unnamed namespace, since declared inside it they would name separate
// variables and not those of the test model.
extern double tmLen;
extern int tmCount;
extern char tmFmt[];

namespace {

struct LineCase {
  const char *what;
  const char *input;
  // A plain function pointer takes only lambdas without captures, so each condition looks at
  // global parameters alone.
  bool (*holds)();  // the parameter state after input
  int flag;         // error flag expected
  const char *errHas;   // in stderr (and .stat when flag is 1), or ""
  const char *errLacks; // not in stderr, or ""
};

// A value is stored before it is judged, so most rejected cases still check what was kept: 1e-3x
// leaves 0.001 and the integer 1e3 stops at the e and leaves 1. A missing number reads as 0.
// 4294967303 is 2^32 + 7 and narrows to 7 without a message. An overlong number is cut to 79
// digits, about 1.2e78. A string that is too long leaves the default. Text after the value is
// ignored, so a listed unit can stay. A character other than the current comment character becomes
// part of the name. Unknown names are reported but raise no error flag.
const LineCase kLines[] = {
    {"EqualsNoBlank", "TOL=0.5\n", [] { return TOL == 0.5; }, 0, "", "Unknown"},
    {"EqualsBlanks", "TOL = 0.5\n", [] { return TOL == 0.5; }, 0, "", "Unknown"},
    {"BlankOnly", "TOL 0.5\n", [] { return TOL == 0.5; }, 0, "", ""},
    {"DoubleEquals", "TOL ==0.5\n", [] { return TOL == 0.5; }, 0, "", ""},
    {"MissingValueIsZero", "TOL\n", [] { return TOL == 0.; }, 1, "  Required: TOL>1e-300\n", ""},
    {"TrailingX", "TOL 1e-3x\n", [] { return TOL == 0.001; }, 1,
     "  The input value of \"TOL\" (double), 1e-3x, has illegal trailing characters: x\n", ""},
    {"Overflow", "TOL 1e999\n", [] { return std::isinf(TOL); }, 1, "strtol: ", ""},
    {"CharPercent", "CmntC %\n", [] { return CmntC == '%'; }, 0, "", ""},
    {"CharDoublePercent", "CmntC %%\n", [] { return CmntC == '%'; }, 1,
     "  The input value of \"CmntC\" (char), %%, has illegal trailing characters: %\n", ""},
    {"CharMissing", "CmntC\n", [] { return CmntC == '\0'; }, 0, "", ""},
    {"IntExponent", "nIterM 1e3\n", [] { return nIterM == 1; }, 1,
     "  The input value of \"nIterM\" (int), 1e3, has illegal trailing characters: e3\n", ""},
    {"IntLeadingZeros", "nIterM 007\n", [] { return nIterM == 7; }, 0, "", ""},
    {"IntNarrowedSilently", "nIterM 4294967303\n", [] { return nIterM == 7; }, 0, "", "strtol"},
    {"RestIgnored", "tEnd = 3.6e+04 sec\n", [] { return tEnd == 36000.; }, 0, "", ""},
    {"LeadingComments", "## TOL 2\n", [] { return TOL == 2.; }, 0, "", ""},
    {"BangCommentsOut", "!TOL 2\n", [] { return TOL == 1.; }, 0,
     "  Unknown input parameter \"!TOL\" : input line \"!TOL 2\" ignored.\n", ""},
    {"PrefixCommentsOut", "xTOL 2\n", [] { return TOL == 1.; }, 0,
     "  Unknown input parameter \"xTOL\" : input line \"xTOL 2\" ignored.\n", ""},
    {"SwitchedComment", "CmntC %\n# TOL 2\n%TOL 3\n", [] { return TOL == 3. && CmntC == '%'; }, 0,
     "  Unknown input parameter \"#\" : input line \"# TOL 2\" ignored.\n", ""},
    {"EchoOfCommentedUnknown", "# k05 = 1 x\n", [] { return true; }, 0,
     "  Unknown input parameter \"k05\" : input line \"# k05 = 1 x\" ignored.\n", ""},
    {"EndStopsInput", "TOL 2\nend\nTOL 3\n", [] { return TOL == 2.; }, 0, "", ""},
    {"QueryInFileIgnored", "?c-\n??TOL\n", [] { return inputState.defaultsOnly == 1; }, 0, "", "steady ="},
    {"LastLineWithoutNewline", "TOLC 3\nTOL 2", [] { return TOL == 2. && TOLC == 3.; }, 0, "", ""},
    {"CarriageReturns", "TOL\t2\r\n", [] { return TOL == 2.; }, 0, "", ""},
    {"AnyLineClearsDefaultsOnly", "\n", [] { return inputState.defaultsOnly == 0; }, 0, "", ""},
    {"OverlongValue", "TOL 1234567890123456789012345678901234567890123456789012345678901234567890123456789012345\n",
     [] { return TOL > 1e78; }, 1,
     "  Input value \"1234567890123456789012345678901234567890123456789012345678901234567890123456789...\" "
     "for \"TOL\" is longer than 79 chars.\n",
     ""},
    {"OverlongRestCut", "foo 1 ABCDEFGHIJ123456789012345678901234567890123456789012345678901234567890123456789XYZ\n",
     [] { return true; }, 0,
     "input line \"foo 1 ABCDEFGHIJ1234567890123456789012345678901234567890123456789012345678901234567..\" "
     "ignored.\n",
     "XYZ"},
    {"OverlongNameNeverApplied",
     "TOLxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 5\n",
     [] { return TOL == 1.; }, 0, "  Unknown input parameter \"TOLxxx", ""},
    {"ExclusionListStored", "cDiffMfExcl 2:1,3\n",
     [] { return cDiffMfExcl && !strcmp(cDiffMfExcl, "2:1,3") && inputState.cDiffMfExclOwned; }, 0, "", ""},
    {"ExclusionListReplaced", "cDiffMfExcl 2:1,3\ncDiffMfExcl 1:0\n",
     [] { return cDiffMfExcl && !strcmp(cDiffMfExcl, "1:0"); }, 0, "", ""},
    {"InitFileMissingValue", "init_from_file prof.3\ninit_from_file\n",
     [] { return init_from_file == nullptr; }, 0, "", ""},
    {"cDifMxEndMissing", "cDifMxEnd\n", [] { return cDifMxEnd == 0.; }, 0, "", ""},
    {"ModelProgressLine", "tmLen 3.5\n", [] { return tmLen == 3.5; }, 0,
     "... testmodel - input of \"tmLen\"\n", ""},
    {"ModelStringFits", "tmFmt %.3e\n", [] { return !strcmp(tmFmt, "%.3e"); }, 0, "", ""},
    {"ModelStringTooLong", "tmFmt %.1234g\n", [] { return !strcmp(tmFmt, "%g"); }, 1,
     "  The input value of \"tmFmt\" (string), %.1234g, is longer than 6 characters reserved for it.\n", ""},
    {"ModelStringEmpty", "tmFmt\n", [] { return tmFmt[0] == '\0'; }, 0, "", ""},
    {"ModelRequiredOwnText", "tmCount 12\n", [] { return tmCount == 12; }, 1, "  Required: tmCount in 0..9\n", ""},
    {"ModelRequiredNaN", "tmLen nan\n", [] { return std::isnan(tmLen); }, 1, "  Required: tmLen>0.\n", ""},
    {"NamesAreExact", "tol 2\n", [] { return TOL == 1.; }, 0, "Unknown input parameter \"tol\"", ""},
    // control checks
    {"OddSteadySkipsTransientChecks", "steady 1\ntEnd -5\nTau 7\n", [] { return true; }, 0, "", "Required"},
    {"tOutInitAtStart", "tOutInit 0\n", [] { return true; }, 1,
     "  Required: (tOutInit-tStart)*(tEnd-tStart)>0.\n", "tEnd-tOutInit"},
    {"tOutInitAtEnd", "tOutInit 36000\n", [] { return true; }, 0, "", "Required"},
    {"tOutInitBeyondEnd", "tOutInit 40000\n", [] { return true; }, 1,
     "  Required: (tEnd-tOutInit)*(tEnd-tStart)>=0.\n", "(tOutInit-tStart)"},
    {"LogLogAcrossZero", "strict 0\ncDifMxMode 2\ntStart -10\ntEnd 100\ntOutInit 50\n", [] { return true; }, 1,
     "  Required: cDifMxMode==0 || cDifMxMode==1 || (cDifMxMode==2 && tEnd*tStart>=0.) || cDifMxMode>2\n", ""},
    {"LogLogFromZero", "strict 0\ncDifMxMode 2\ntEnd 100\ntOutInit 50\n", [] { return true; }, 0, "", "Required"},
    {"ConstantIgnoresEnd", "strict 0\ncDifMxEnd 0\n", [] { return true; }, 0, "", "Required"},
    {"LinearNeedsEnd", "strict 0\ncDifMxMode 1\ncDifMxEnd 0\n", [] { return true; }, 1,
     "  Required: cDifMxMode==0 || cDifMxEnd>0.\n", ""},
    {"NoStrictNoAllowedChangeChecks", "cDifMxInit 0\ncDifMxMode -3\n", [] { return true; }, 0, "", "Required"},
    {"MonitorRange", "monitor 40\n", [] { return true; }, 1, "  Required: monitor>=-1&&monitor<40\n", ""},
};

class ReaderLine : public InputTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ReaderLine, Case) {
  const LineCase &c = GetParam();
  // The fixture resets all parameters before each case, so what holds checks comes from this input
  // or from the defaults.
  int rc = read(c.input);
  EXPECT_EQ(rc, c.flag) << err;
  // The state is checked for failing input too, since an error flag does not undo what was stored.
  EXPECT_TRUE(c.holds()) << err;
  // An empty string means nothing to look for. Notices that leave the flag at 0, such as an
  // unknown name, must be absent from the .stat file.
  if (*c.errHas) {
    EXPECT_NE(err.find(c.errHas), std::string::npos) << err;
    // Only errors go to the .stat file; perror texts stay on stderr.
    if (c.flag && strncmp(c.errHas, "strtol", 6) != 0)
      EXPECT_NE(stat.find(c.errHas), std::string::npos) << stat;
    else
      EXPECT_EQ(stat.find(c.errHas), std::string::npos) << stat;
  }
  // This is searched for in the error stream only. It catches checks that should have been
  // skipped, such as the transient ones when steady is 1.
  if (*c.errLacks) {
    EXPECT_EQ(err.find(c.errLacks), std::string::npos) << err;
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, ReaderLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<LineCase> &i) { return i.param.what; });

// The program name of the usage page and its upper-case form, the default
// output root: the part after the last '/', then cut at a last ".e"/".E".
struct ProgNameCase {
  const char *what, *argv0, *name, *upper;
};

// The folder has to go before the extension is looked for: cut first, "./my.env/demo1" would end
// at ".e" and give "my". In "a.b.exe" only the last part is dropped, and "tool.x" has no extension
// that begins with e.
const ProgNameCase kProgNames[] = {
    {"PathAndExe", "/usr/bin/run.exe", "run", "RUN"},
    {"DotInFolder", "./my.env/demo1", "demo1", "DEMO1"},
    {"UpperE", "demo1.Exe", "demo1", "DEMO1"},
    {"LastDotOnly", "a.b.exe", "a.b", "A.B"},
    {"OtherExtensionKept", "tool.x", "tool.x", "TOOL.X"},
};

class ProgName : public InputTest, public testing::WithParamInterface<ProgNameCase> {};

TEST_P(ProgName, UsagePage) {
  std::string a0 = GetParam().argv0, a1 = "-h";
  // The arguments are passed as writable characters, hence the strings of its own for each case,
  // and the list ends with a null pointer as in main.
  char *argv[] = {&a0[0], &a1[0], nullptr};
  // The .* spans the text between the two places, so one pattern checks the name and its
  // upper-case form in a single page.
  const std::string want = std::string("To get help:  ") + GetParam().name +
                           " -h .*'Output' :  " + GetParam().upper + "\n";
  // Asking for help ends the program inside read_PAR, so the call is wrapped and the ending itself
  // is compared, with status 0.
  expect_end(end_of([&] { read_PAR(2, argv); }), 0, want);
}

INSTANTIATE_TEST_SUITE_P(Names, ProgName, testing::ValuesIn(kProgNames),
                         [](const testing::TestParamInfo<ProgNameCase> &i) { return i.param.what; });

TEST_F(InputTest, ProgressAndOrderOfEndChecks) {
  // One control and one model parameter are out of range, each by its own rule: nIterM must exceed
  // 2 and tmLen must be positive.
  int rc = read("nIterM 2\ntmLen -1\n");
  EXPECT_EQ(rc, 1);
  size_t ctrl = err.find("  Required: nIterM>2\n");
  size_t progress = err.find("... testmodel - CHECK_PAR\n");
  size_t model = err.find("  Required: tmLen>0.\n");
  // All three must be present before their places are compared, because a text that is missing has
  // the largest possible position and could pass as the last one.
  ASSERT_NE(ctrl, std::string::npos);
  ASSERT_NE(progress, std::string::npos);
  ASSERT_NE(model, std::string::npos);
  // A failed control check does not stop the model's checks, so one run reports both errors,
  // control parameters first.
  EXPECT_LT(ctrl, progress);
  EXPECT_LT(progress, model);
  // The progress line between the two errors goes to the error stream and must not show up here.
  EXPECT_EQ(stat, "  Required: nIterM>2\n  Required: tmLen>0.\n");
}

TEST_F(InputTest, CleanInputLeavesEmptyStat) {
  EXPECT_EQ(read("TOL 2\n"), 0);
  // An empty text alone could also mean that no file was made, so the open stream is checked as
  // well.
  EXPECT_EQ(stat, "");
  EXPECT_NE(statFile, nullptr);  // opened before reading, for open_output
}

}  // namespace
