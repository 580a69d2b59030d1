// The exclusion list "#e:e1,e2,...": accepted lists and their summary,
// and every error text with its position.
#include <cstring>

#include "transient_fixture.h"

namespace {

// Closes every error text in the table below. With neqns = 6 it allows a count of 1 to 5 and
// indices of 0 to 5.
const char kForm[] =
    "\tThe cDiffMfExcl list must have the form \"#e:e1,e2,...,e'#e'\",\n"
    "\twhere 0 < #e < neqns; 0 <= e1 < e2 < ... < neqns.\n";

// Gives parse_exclusion_list one text per test and keeps what it wrote to stderr. The parser works
// on globals, so SetUp saves the text pointer with its ownership flag and TearDown puts both back.
class ExclusionList : public TransientFixture {
 protected:
  void SetUp() override {
    TransientFixture::SetUp();
    savedText_ = cDiffMfExcl;
    savedOwned_ = inputState.cDiffMfExclOwned;
    inputState.cDiffMfExclOwned = 1;  // the text below is made here, as the reader does
    neqns = 6;
  }
  void TearDown() override {
    // The test's own text must go before the saved pointer returns; in the other order the saved
    // text would be released instead. After an accepted list the pointer is already null.
    free_string(1, &cDiffMfExcl);  // kept after an illegal list
    free_ivector(&changeState.exclEq);
    free_ivector(&changeState.usedEq);
    cDiffMfExcl = savedText_;
    inputState.cDiffMfExclOwned = savedOwned_;
    TransientFixture::TearDown();
  }
  // Parses text; returns the result with stderr captured in err_.
  int parse(const char *text) {
    // The new buffer replaces the pointer without releasing an earlier text, so call parse once
    // per test.
    cDiffMfExcl = makestr(static_cast<int>(strlen(text)) > 0 ? static_cast<int>(strlen(text)) : 1);
    strcpy(cDiffMfExcl, text);
    testing::internal::CaptureStderr();
    int rc = parse_exclusion_list();
    err_ = testing::internal::GetCapturedStderr();
    return rc;
  }
  char *savedText_ = nullptr;
  short savedOwned_ = 0;
  std::string err_;
};

TEST_F(ExclusionList, TwoExcludedOfSix) {
  ASSERT_EQ(parse("2:1,3"), 0);
  EXPECT_EQ(changeState.Nexcl, 2);
  EXPECT_EQ(changeState.exclEq[0], 1);
  EXPECT_EQ(changeState.exclEq[1], 3);
  // usedEq holds neqns - Nexcl = 6 - 2 = 4 entries in ascending order; the summary prints that
  // count after the double colon.
  EXPECT_EQ(std::vector<int>(changeState.usedEq, changeState.usedEq + 4), (std::vector<int>{0, 2, 4, 5}));
  EXPECT_EQ(err_, "Nexcl=2\nUsed eq:  0 2 4 5:: 4\n");
  EXPECT_EQ(cDiffMfExcl, nullptr);  // released: unset from now on
}

TEST_F(ExclusionList, QuotedListAccepted) {
  ASSERT_EQ(parse("\"1:4\""), 0);
  EXPECT_EQ(changeState.Nexcl, 1);
  EXPECT_EQ(changeState.exclEq[0], 4);
  EXPECT_EQ(err_, "Nexcl=1\nUsed eq:  0 1 2 3 5:: 5\n");
}

struct BadCase {
  const char *name;
  const char *text;
  const char *tail;  // the message after "neqns=6; "
};

// Positions count from 1 over the text as given, an opening quote included. In 2:3,3 the second 3
// is character 5, and the tail first repeats what was read before it, #e=2 and e1=3. In 2:1 3
// position 4 is the blank itself.
const BadCase kBad[] = {
    {"ZeroCount", "0:1", "#e=0; illegal value '0' at position 1\n"},
    {"CountNotBelowNeqns", "6:", "#e=6; illegal value '6' at position 1\n"},
    {"NotAscending", "2:3,3", "#e=2; e1=3; illegal value '3' at position 5\n"},
    {"IndexTooLarge", "2:1,9", "#e=2; e1=1; illegal value '9' at position 5\n"},
    {"OneMoreMissing", "2:3", "#e=2; e1=3; missing 1 more excluded equation index\n"},
    {"TwoMoreMissing", "3:1", "#e=3; e1=1; missing 2 more excluded equation indices\n"},
    {"IndexMissing", "1:", "#e=1; missing excluded equation index\n"},
    {"IndicesMissing", "2:", "#e=2; missing excluded equation indices\n"},
    {"Semicolon", "2;1,3", "#e=2; illegal char ';' at position 2\n"},
    {"LetterIndex", "2:x", "#e=2; illegal char 'x' at position 3\n"},
    // atoi skips the blank, so the value after it is named.
    {"CommaMissing", "2:1 3", "#e=2; e1=1; illegal value '3' at position 4\n"},
    {"LoneQuote", "\"", "#e=0; missing the end double quote\n"},
    {"QuotedBadIndexPositionCountsQuote", "\"2:9\"", "#e=2; illegal value '9' at position 4\n"},
};

// googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const BadCase &k, std::ostream *os) { *os << k.name; }

class BadExclusionList : public ExclusionList,
                         public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadExclusionList, ReportsTextAndPosition) {
  const BadCase &k = GetParam();
  EXPECT_EQ(parse(k.text), 1);
  std::string msg = std::string("  Illegal cDiffMfExcl=") + k.text + "  :  neqns=6; " + k.tail;
  // stderr has a newline before the message, the statFile text one after it; what lies between is
  // the same.
  EXPECT_EQ(err_, "\n" + msg + kForm);
  EXPECT_EQ(stream_text(statFile), msg + kForm + "\n");
  EXPECT_NE(cDiffMfExcl, nullptr);  // kept for the parameter record
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadExclusionList, ::testing::ValuesIn(kBad),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
