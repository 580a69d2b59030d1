// Listings: trim_exponent, the prefix listings, the help listing's shape,
// and the parameter record with its cDifMxf description.
#include "input_fixture.h"

namespace {

// Runs f with listFile on a scratch file and returns what it wrote.
template <class F>
std::string listed(F f) {
  // The global stream is swapped for the length of f and put back at the end, so reads and
  // listings later in the same test use the stream they had before. A second call starts with a
  // new empty scratch file.
  FILE *saved = listFile;
  listFile = tmpfile();
  f();
  // A stream that was just written must be flushed or repositioned before it is read. The rewind
  // also moves back to the first byte, without which the loop would start at the end and return an
  // empty string.
  fflush(listFile);
  rewind(listFile);
  std::string s;
  for (int ch; (ch = fgetc(listFile)) != EOF;) s += static_cast<char>(ch);
  fclose(listFile);
  listFile = saved;
  return s;
}

// The format may carry a unit after the conversion, which has to survive the trimming.
struct TrimCase {
  double value;
  const char *format, *text;
};

// Zeros at the end of the mantissa go, and the decimal point with them when nothing is left behind
// it. 36000 printed with "%.12e sec" is 3.600000000000e+04 sec and becomes 3.6e+04 sec, while 1
// becomes 1e+00. The exponent keeps its sign and digits. Infinity has no exponent to look for and
// must pass through with its unit, and "%.0e" prints no decimal point at all.
const TrimCase kTrim[] = {
    {36000., "%.12e sec", "3.6e+04 sec"}, {1800., "%.12e sec", "1.8e+03 sec"},
    {0.0001, "%.10e", "1e-04"},           {1.25, "%.10e", "1.25e+00"},
    {1., "%.8e", "1e+00"},                {1e-5, "%.8e", "1e-05"},
    {-2.5e-300, "%.10e", "-2.5e-300"},    {0., "%.3e", "0e+00"},
    {1. / 0., "%.12e sec", "inf sec"},    {10., "%.0e", "1e+01"},
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, Text) { EXPECT_STREQ(trim_exponent(GetParam().value, GetParam().format), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, Trim, testing::ValuesIn(kTrim));

struct FindCase {
  const char *text;
  // With 1 the help lines follow each match, indented by three blanks; with 0 only the value lines
  // appear.
  int help;
  const char *expected;
};

// A name matches when it begins with the text, so "TOL" lists TOL and TOLC, while "TOLx" is longer
// than either and lists nothing. The empty text also lists nothing, although it is a prefix of
// every name. Unset text parameters end right after the equals sign, with no blank.
const FindCase kFind[] = {
    {"TOL", 0, "TOL = 1\nTOLC = 10\n"},
    {"tOut", 0, "tOutInit = 1.8e+03 sec\ntOutMulF = 1.4\n"},
    {"TOLx", 0, ""},
    {"", 0, ""},
    {"tm", 0, "tmLen = 2.5 m\ntmCount = 3\ntmFmt = %g\n"},
    {"tmC", 1, "tmCount = 3\n   A count\n   with two help lines\n"},
    {"cDifMxE", 1, "cDifMxEnd = 1e+00\n   Value of cDifMxf at t = tEnd (used only for cDifMxMode>0)\n"},
    {"cDiffMfExcl", 0, "cDiffMfExcl =\n"},
    {"init", 0, "init_from_file =\n"},
    {"TOLC", 1, "TOLC = 10\n   See help for TOL\n"},
    {"tStart", 0, "tStart = 0 sec\n"},
};

class Find : public InputTest, public testing::WithParamInterface<FindCase> {};

TEST_P(Find, Lists) {
  const FindCase &c = GetParam();
  // Both searches write into one scratch file, control parameters first. Each expected text
  // therefore also shows that the other table adds nothing for that prefix.
  EXPECT_EQ(listed([&] {
              find_ctrl_PAR(c.text, c.help);
              find_PDM_PAR(c.text, c.help);
            }),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, Find, testing::ValuesIn(kFind));

TEST_F(InputTest, PointPrefixFollowsDecimalDigits) {
  // Indices 3 to 9 and 11 are left as gaps. They raise no error here, and the listings below pass
  // over them.
  ASSERT_EQ(read("cDifMxP1 1,1e-3\ncDifMxP2 2,1e-3\ncDifMxP10 10,1e-3\ncDifMxP12 12,1e-3\n"), 0);
  // The table has one slot before the points and one after them, so the highest index 12 needs 12
  // + 2 = 14 slots.
  ASSERT_EQ(allowedChange.cDifMxSlots, 14);
  EXPECT_EQ(listed([] { find_ctrl_PAR("cDifMxP1", 0); }),
            "cDifMxP1 = 1e+00,0.001\ncDifMxP10 = 1e+01,0.001\ncDifMxP12 = 1.2e+01,0.001\n");
  // Points come in the order of their numbers, so 2 stands before 10, which a sort by text would
  // reverse.
  EXPECT_EQ(listed([] { find_ctrl_PAR("cDifMxP", 0); }),
            "cDifMxP1 = 1e+00,0.001\ncDifMxP2 = 2e+00,0.001\ncDifMxP10 = 1e+01,0.001\n"
            "cDifMxP12 = 1.2e+01,0.001\n");
  EXPECT_EQ(listed([] { find_ctrl_PAR("cDifMxP99", 0); }), "");
  // "c" matches every control name starting with c, then the points.
  std::string c = listed([] { find_ctrl_PAR("c", 0); });
  EXPECT_NE(c.find("cDifMxInit = 1\ncDifMxP1 = 1e+00,0.001\n"), std::string::npos) << c;
}

TEST_F(InputTest, ExclusionTextShownByPrefixNotInListing) {
  ASSERT_EQ(read("cDiffMfExcl 2:1,3\n"), 0);
  EXPECT_EQ(listed([] { find_ctrl_PAR("cDiffM", 0); }), "cDiffMfExcl = 2:1,3\n");
  // The prefix search shows the text as it was read, but this listing is built from changeState.
  // With Nexcl still 0 it shows an empty value even though the input line was accepted.
  std::string all = listed([] { list_ctrl_PAR(3, ""); });
  EXPECT_NE(all.find("\ncDiffMfExcl =\n"), std::string::npos) << all;
  // Two excluded equations, 1 and 3, are written as their count, a colon and the indices: 2:1,3.
  int excl[] = {1, 3};
  changeState.Nexcl = 2;
  changeState.exclEq = excl;
  all = listed([] { list_ctrl_PAR(3, ""); });
  // The array lives on this test's stack and the fixture's reset clears only Nexcl, so the pointer
  // has to be taken back here before it dangles.
  changeState.Nexcl = 0;
  changeState.exclEq = nullptr;
  EXPECT_NE(all.find("\ncDiffMfExcl = 2:1,3\n"), std::string::npos) << all;
}

TEST_F(InputTest, DefaultsListingOfTheTestModel) {
  std::string s = listed([] { list_PAR(0); });
  const std::string head =
      "\nInput parameters and their default values:\n"
      "=========================================\n\n"
      "Control parameters:\n------------------\nsteady = 0\n";
  // Comparing the start exactly shows that nothing is printed before the title and that steady is
  // the first entry.
  EXPECT_EQ(s.substr(0, head.size()), head);
  // A model that keeps the framework defaults: mode 0, no cDifMxEnd line.
  EXPECT_NE(s.find("cDifMxInit = 1\ncDiffMfExcl =\ninit_from_file =\nseed = 0\n"
                   "scheme = 0\nrtol = 0.0001\natol = 1e-12\nmaxOrder = 5\n\nPDM parameters:\n"
                   "--------------\ntmLen = 2.5 m\ntmCount = 3\ntmFmt = %g\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("tEnd = 3.6e+04 sec\n"), std::string::npos);
  // The end value is left out while the mode is 0, yet the help listing in the next test does show
  // it.
  EXPECT_EQ(s.find("cDifMxEnd"), std::string::npos);
}

TEST_F(InputTest, HelpListingSeparatesEntries) {
  std::string s = listed([] { list_PAR(1); });
  const std::string head =
      "\nInput parameters, their default values and their description:\n"
      "============================================================\n\n"
      "Control parameters:\n------------------\n\nsteady = 0\n   0 - The main purpose";
  EXPECT_EQ(s.substr(0, head.size()), head);
  // Each entry is set off by an empty line, also where its help is only a reference to another
  // parameter.
  EXPECT_NE(s.find("TOLC = 10\n   See help for TOL\n\nTau = 0.5\n"), std::string::npos);
  EXPECT_NE(s.find("cDifMxEnd = 1e+00\n   Value of cDifMxf at t = tEnd (used only for cDifMxMode>0)\n\n"
                   "cDiffMfExcl =\n"),
            std::string::npos);
  EXPECT_NE(s.find("PDM parameters:\n--------------\n\ntmLen = 2.5 m\n   Domain length\n\ntmCount = 3\n"),
            std::string::npos)
      << s;
  const std::string tail = "lines\n\ntmFmt = %g\n   A short format\n";  // none after the last
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}

TEST_F(InputTest, RecordWithPiecewiseDescription) {
  // Mode 5 asks for 5 - 2 = 3 points between the first step and the end, and all three are given.
  ASSERT_EQ(read("strict 0\ncDifMxMode 5\ntEnd 100\ntOutInit 50\ntStepInit 1\ncDifMxInit 1e-5\n"
                 "cDifMxEnd 1\ncDifMxP1 10,1e-4\ncDifMxP2 30,1e-3\ncDifMxP3 60,1e-2\n"),
            0)
      << err;
  std::string s = listed([] { list_PAR(-1); });
  EXPECT_NE(s.find("# Input parameters:\n# ================\n# \n# Control parameters:\n"), std::string::npos)
      << s;
  EXPECT_NE(s.find("# cDifMxInit = 1e-05\n# cDifMxP1 = 1e+01,0.0001\n# cDifMxP2 = 3e+01,0.001\n"
                   "# cDifMxP3 = 6e+01,0.01\n# cDifMxEnd = 1e+00\n"),
            std::string::npos)
      << s;
  // The description closes the record. Its first point joins tStepInit with cDifMxInit and its
  // last joins tEnd with cDifMxEnd, so three input lines give five points.
  const std::string tail =
      "# end of input data\n# -----------------\n#\n"
      "#    cDifMxf(t) = piece-wise linear function between the\n"
      "#    following points (t,cDifMx):\n"
      "# \t(tStepInit=1e+00, 1e-05)\n# \t(1e+01, 0.0001)\n# \t(3e+01, 0.001)\n# \t(6e+01, 0.01)\n"
      "# \t(tEnd=1e+02, 1)\n# \n";
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  // Once the table is complete this counts the three points alone, no longer the two slots around
  // them. The end point is still stored, at index 3 + 1 = 4.
  EXPECT_EQ(allowedChange.cDifMxSlots, 3);
  EXPECT_EQ(allowedChange.cDifMxTime[4], 100.);
  EXPECT_EQ(allowedChange.cDifMxValue[4], 1.);
}

struct DescribeCase {
  const char *what, *input, *line;
};

// In Linear the value falls from 2 at t = 1 to 1 at t = 101, a slope of -1/100, so the line meets
// t = 0 at 2 + 0.01 = 2.01. A start other than 0 turns t into (t-tStart), and a backward run into
// (tStart-t). PiecewiseIncomplete gives one of three points and the other two show as question
// marks, whereas with no point line at all there is no table to print.
const DescribeCase kDescribe[] = {
    {"Constant", "strict 0\ncDifMxInit 0.5\n", "#    cDifMxf(t) = 0.5 for all t\n# \n"},
    {"Linear", "strict 0\ncDifMxMode 1\ncDifMxInit 2\ncDifMxEnd 1\ntEnd 101\ntStepInit 1\n",
     "#    cDifMxf(t) = 2.01 + (-0.01) * t\n# \n"},
    {"LinearOffset", "strict 0\ncDifMxMode 1\ntStart 10\ntOutInit 20\n", "(t-tStart)\n# \n"},
    {"LinearBackwards", "strict 0\ncDifMxMode 1\ntStart 10\ntEnd 5\ntOutInit 6\n", "(tStart-t)\n# \n"},
    {"LogLogNegative", "strict 0\ncDifMxMode 2\ncDifMxEnd 0.1\ntEnd -1000\ntOutInit -5\n", " * (-t)^("},
    {"PiecewiseIncomplete", "strict 0\ncDifMxP1 10,1e-3\ncDifMxMode 5\ntEnd 100\ntOutInit 50\n",
     "#    following points (t,cDifMx):\n# \t(tStepInit=1e-03, 1)\n# \t(1e+01, 0.001)\n# \t(?,?)\n# \t(?,?)\n"
     "# \t(tEnd=1e+02, 1)\n# \n"},
    {"PiecewiseNoTable", "strict 0\ncDifMxMode 4\ntEnd 100\ntOutInit 50\ntStart 1\n",
     "points (t-tStart,cDifMx):\n# \t... not yet defined ...\n# \n"},
};

class Describe : public InputTest, public testing::WithParamInterface<DescribeCase> {};

TEST_P(Describe, Text) {
  // The error flag is not compared, because the incomplete tables are errors and their description
  // is wanted all the same.
  read(GetParam().input);
  std::string s = listed([] { list_PAR(-1); });
  EXPECT_NE(s.find(GetParam().line), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Modes, Describe, testing::ValuesIn(kDescribe),
                         [](const testing::TestParamInfo<DescribeCase> &i) { return i.param.what; });

// An incomplete table with a huge cDifMxMode: "(?,?)" up to the largest
// index a table can hold, not one line per missing point of the typo.
TEST_F(InputTest, RecordOfAHugeIncompleteTableIsBounded) {
  // The point has to come before the mode: with such a mode already set, the point line itself
  // would be rejected and no table would exist.
  EXPECT_EQ(read("strict 0\ncDifMxP1 10,1e-3\ncDifMxMode 1000010\ntEnd 100\ntOutInit 50\n"), 1);
  std::string s = listed([] { list_PAR(-1); });
  size_t unknown = 0;
  // The search goes on one character after the last hit, so each line is counted once.
  for (size_t p = s.find("# \t(?,?)\n"); p != std::string::npos; p = s.find("# \t(?,?)\n", p + 1))
    unknown++;
  // Point 1 is known, which leaves one line fewer than the largest index.
  EXPECT_EQ(unknown, static_cast<size_t>(cDifMxPMaxIndex - 1));
  const std::string tail = "# \t(1e+01, 0.001)\n# \t(?,?)\n";
  EXPECT_NE(s.find(tail), std::string::npos);
  const std::string end = "# \t(?,?)\n# \t(tEnd=1e+02, 1)\n# \n";
  ASSERT_GE(s.size(), end.size());
  EXPECT_EQ(s.substr(s.size() - end.size()), end);
}

TEST_F(InputTest, NoDescriptionWithoutStrictOrSteadyOne) {
  read("strict -1\n");
  EXPECT_EQ(listed([] { list_PAR(-1); }).find("cDifMxf(t)"), std::string::npos);
  // Reading changes only the parameters named in the input, so strict -1 would otherwise carry
  // over and hide the effect of steady 1.
  reset_all_parameters();
  read("strict 0\nsteady 1\n");
  EXPECT_EQ(listed([] { list_PAR(-1); }).find("cDifMxf(t)"), std::string::npos);
}

TEST_F(InputTest, RecordWithoutInputSaysDefaultValues) {
  // An empty file has no line to clear defaultsOnly, and that selects this longer title.
  read("");
  std::string s = listed([] { list_PAR(-1); });
  EXPECT_NE(s.find("# Input parameters and their default values:\n"
                   "# =========================================\n# \n"),
            std::string::npos)
      << s;
}

}  // namespace
