// The cDifMxP lines (legality, table growth) and prepare_cDifMxf (sign,
// span, coefficients, the order and completeness reports).
#include <cmath>

#include "input_fixture.h"

namespace {

struct PointLineCase {
  const char *what, *input;
  int flag;
  const char *message;  // "" when legal
};

// The value ends at the first blank, so in "10., 1e-4" only "10.," is seen and the number after
// the comma is missing. Digits of the index are read up to the first other character, which makes
// P2x point 2. Zero, nan and infinite values are refused, as are times that are nan or overflow,
// such as 1e999. An earlier cDifMxMode counts too: 1000002 still fits the table, 1000003 does not,
// and then even point 1 is rejected.
const PointLineCase kPointLines[] = {
    {"Blanks", "cDifMxP1 = 10.,1e-4\n", 0, ""},
    {"Packed", "cDifMxP1=10.,1e-4\n", 0, ""},
    {"IndexStopsAtLetter", "cDifMxP2x 10.,1e-4\n", 0, ""},
    {"SpaceAfterComma", "cDifMxP1 = 10., 1e-4\n", 1, "  Illegal input line \"cDifMxP1 = 10.,\" ignored.\n"},
    {"ZeroValue", "cDifMxP1 = 10.,0\n", 1, "  Illegal input line \"cDifMxP1 = 10.,0\" ignored.\n"},
    {"IndexZero", "cDifMxP0 = 1,1\n", 1, "  Illegal input line \"cDifMxP0 = 1,1\" ignored.\n"},
    {"NoValue", "cDifMxP1\n", 1, "  Illegal input line \"cDifMxP1\" ignored.\n"},
    {"CommentEcho", "# cDifMxP1 5\n", 1, "  Illegal input line \"# cDifMxP1 5\" ignored.\n"},
    {"NoComma", "cDifMxP1 10\n", 1, "  Illegal input line \"cDifMxP1 10\" ignored.\n"},
    {"ValueTrailing", "cDifMxP1 10,1e-4x\n", 1, "  Illegal input line \"cDifMxP1 10,1e-4x\" ignored.\n"},
    {"HugeIndex", "cDifMxP2000000 1,1\n", 1, "  Illegal input line \"cDifMxP2000000 1,1\" ignored.\n"},
    {"ModeAtTableLimit", "cDifMxMode 1000002\ncDifMxP1 1,1\n", 0, ""},
    {"ModeBeyondTableLimit", "cDifMxMode 1000003\ncDifMxP1 1,1\n", 1,
     "  Illegal input line \"cDifMxP1 1,1\" ignored.\n"},
    {"NoIndex", "cDifMxP 1,1\n", 1, "  Illegal input line \"cDifMxP 1,1\" ignored.\n"},
    {"NaNValue", "cDifMxP1 0,nan\n", 1, "  Illegal input line \"cDifMxP1 0,nan\" ignored.\n"},
    {"InfiniteValue", "cDifMxP1 5,-inf\n", 1, "  Illegal input line \"cDifMxP1 5,-inf\" ignored.\n"},
    {"NaNTime", "cDifMxP1 nan,1\n", 1, "  Illegal input line \"cDifMxP1 nan,1\" ignored.\n"},
    {"TimeBeyondTheDoubles", "cDifMxP1 1e999,1\n", 1, "  Illegal input line \"cDifMxP1 1e999,1\" ignored.\n"},
};

class PointLine : public InputTest, public testing::WithParamInterface<PointLineCase> {};

TEST_P(PointLine, Legality) {
  const PointLineCase &c = GetParam();
  // The read also fills err and stat, which the checks below compare.
  EXPECT_EQ(read(c.input), c.flag) << err;
  if (*c.message) {
    // The message has to reach both the screen and the .stat file, and a rejected line must not
    // leave a table behind.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(stat.find(c.message), std::string::npos) << stat;
    EXPECT_EQ(allowedChange.cDifMxSlots, 0);
  } else {
    EXPECT_EQ(err.find("Illegal"), std::string::npos) << err;
    // One point needs at least three slots: its own, one before it and one after it.
    EXPECT_GE(allowedChange.cDifMxSlots, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, PointLine, testing::ValuesIn(kPointLines),
                         [](const testing::TestParamInfo<PointLineCase> &i) { return i.param.what; });

struct PrepareCase {
  // The name also selects the time frame: one that contains Backwards runs from 100 down to 0.
  const char *what, *input;
  int flag;
  std::vector<std::string> messages;  // in order, each with its newline
};

// With strict 0 the table is prepared and checked. Here the points must lie strictly between
// tStart + tStepInit = 1 and tEnd = 100; in the backward frame they lie between 99 and 0, in
// falling order.
const char *const kFrame = "strict 0\ntStart 0\ntEnd 100\ntOutInit 50\ntStepInit 1\n";
const char *const kBackwards = "strict 0\ntStart 100\ntEnd 0\ntOutInit 50\ntStepInit 1\n";

// The order of the lines decides the report: with the mode first each missing point is named, with
// a point first there is one message for the whole table. Equal times count as out of order, both
// at tEnd and at the first step. Backwards, 99.5 is only 0.5 after the start and so comes before
// the first step of 1. In GapSkipsOrderTest the times 50 and 20 are reversed, but only the gap is
// reported. A repeated line replaces the earlier one, so the illegal 0.5 does no harm.
const PrepareCase kPrepare[] = {
    {"ModeFirstThenPoint", "cDifMxMode 5\ncDifMxP1 = 10.,1e-4\n", 1,
     {"  Input for cDifMxP2 is missing.\n", "  Input for cDifMxP3 is missing.\n"}},
    {"PointFirstThenMode", "cDifMxP1 = 10.,1e-4\ncDifMxMode 5\n", 1,
     {"  Input for cDifMxMode=5 is not complete.\n"}},
    {"InOrder", "cDifMxMode 4\ncDifMxP1 10,1e-3\ncDifMxP2 50,1e-2\n", 0, {}},
    {"Swapped", "cDifMxMode 4\ncDifMxP1 50,1e-3\ncDifMxP2 10,1e-2\n", 1,
     {"  Times for cDifMxP1 and cDifMxP2 are out of order.\n"}},
    {"BackwardsInOrder", "cDifMxMode 4\ncDifMxP1 90,1e-3\ncDifMxP2 50,1e-2\n", 0, {}},
    {"BackwardsSwapped", "cDifMxMode 4\ncDifMxP1 50,1e-3\ncDifMxP2 90,1e-2\n", 1,
     {"  Times for cDifMxP1 and cDifMxP2 are out of order.\n"}},
    {"LastAtEnd", "cDifMxMode 4\ncDifMxP1 10,1e-3\ncDifMxP2 100,1e-2\n", 1,
     {"  Time for cDifMxP2 and tEnd are out of order.\n"}},
    {"FirstAtStepInit", "cDifMxMode 3\ncDifMxP1 1,1e-3\n", 1,
     {"  tStart+tStepInit and the time for cDifMxP1 are out of order.\n"}},
    {"FirstAtStepInitBackwards", "cDifMxMode 3\ncDifMxP1 99.5,1e-3\n", 1,
     {"  tStart-tStepInit and the time for cDifMxP1 are out of order.\n"}},
    {"GapSkipsOrderTest", "cDifMxMode 5\ncDifMxP1 50,1e-3\ncDifMxP3 20,1e-2\n", 1,
     {"  Input for cDifMxP2 is missing.\n"}},
    {"RepeatedLineOverwrites", "cDifMxMode 3\ncDifMxP1 0.5,1e-3\ncDifMxP1 20,1e-3\n", 0, {}},
    // The two points of the linear and log-log modes in the wrong order.
    {"LinearStepInitBeforeEnd", "cDifMxMode 1\ntStepInit 99\n", 0, {}},
    {"LinearStepInitAtEnd", "cDifMxMode 1\ntStepInit 100\n", 1,
     {"  tStart+tStepInit and tEnd are out of order.\n"}},
    {"LogLogStepInitPastEndBackwards", "cDifMxMode 2\ntStepInit 150\n", 1,
     {"  tStart-tStepInit and tEnd are out of order.\n"}},
};

class Prepare : public InputTest, public testing::WithParamInterface<PrepareCase> {};

TEST_P(Prepare, Reports) {
  const PrepareCase &c = GetParam();
  bool backwards = strstr(c.what, "Backwards") != nullptr;
  EXPECT_EQ(read(std::string(backwards ? kBackwards : kFrame) + c.input), c.flag) << err;
  std::string expected;
  for (const auto &m : c.messages) expected += m;
  // The whole .stat text is compared, so an extra message or a different order fails as well.
  EXPECT_EQ(stat, expected);
}

INSTANTIATE_TEST_SUITE_P(Points, Prepare, testing::ValuesIn(kPrepare),
                         [](const testing::TestParamInfo<PrepareCase> &i) { return i.param.what; });

TEST_F(InputTest, PreparedTableIsInElapsedTime) {
  // Times are stored as the distance from tStart in the direction of the run: 90 becomes 100 - 90
  // = 10 and 50 stays 50. Index 0 holds tStepInit.
  ASSERT_EQ(read(std::string(kBackwards) + "cDifMxMode 4\ncDifMxP1 90,1e-3\ncDifMxP2 50,1e-2\n"), 0)
      << err;
  EXPECT_EQ(runFrame.direction, -1.);
  EXPECT_EQ(runFrame.span, 100.);
  EXPECT_EQ(allowedChange.cDifMxNrel, 2);
  EXPECT_EQ(allowedChange.cDifMxTime[0], 1.);
  EXPECT_EQ(allowedChange.cDifMxTime[1], 10.);
  EXPECT_EQ(allowedChange.cDifMxTime[2], 50.);
}

TEST_F(InputTest, TableGrowsAndMarksGaps) {
  // The highest index 5 gives 5 + 2 = 7 slots, and points never given carry the value -1. The gaps
  // are no error because the mode is still 0.
  ASSERT_EQ(read(std::string(kFrame) + "cDifMxP2 10,1e-3\ncDifMxP5 20,1e-3\n"), 0) << err;
  ASSERT_EQ(allowedChange.cDifMxSlots, 7);
  EXPECT_EQ(allowedChange.cDifMxValue[1], -1.);
  EXPECT_EQ(allowedChange.cDifMxValue[3], -1.);
  EXPECT_EQ(allowedChange.cDifMxValue[4], -1.);
  EXPECT_EQ(allowedChange.cDifMxValue[5], 1e-3);
}

// A huge cDifMxMode read after the first point: the table is not enlarged
// to it; lines that fit the table are still stored.
TEST_F(InputTest, HugeModeDoesNotEnlargeTheTable) {
  // After the first point the table has three slots. Point 2 would need a larger one, which this
  // mode forbids, while the second line for point 1 fits and replaces time 1 by 3.
  EXPECT_EQ(read("cDifMxP1 1,1\ncDifMxMode 1000003\ncDifMxP2 2,1\ncDifMxP1 3,1\n"), 1);
  EXPECT_EQ(stat, "  Illegal input line \"cDifMxP2 2,1\" ignored.\n");
  EXPECT_EQ(allowedChange.cDifMxSlots, 3);
  EXPECT_EQ(allowedChange.cDifMxTime[1], 3.);
}

TEST_F(InputTest, LinearAndLogLogCoefficients) {
  // The line rises by 0.99 over 99 units of time, so the slope is 0.01 and the constant 0.09.
  ASSERT_EQ(read(std::string(kFrame) + "cDifMxMode 1\ncDifMxInit 0.1\ncDifMxEnd 1.09\n"), 0) << err;
  // cDifMxInit at tau = tStepInit, cDifMxEnd at tau = span
  EXPECT_NEAR(allowedChange.cDifMxCoef + allowedChange.cDifMxSlope * 1., 0.1, 1e-15);
  EXPECT_NEAR(allowedChange.cDifMxCoef + allowedChange.cDifMxSlope * 100., 1.09, 1e-15);
  // Values from the first read would otherwise still be in force for the second.
  reset_all_parameters();
  // Both the value and the time grow by a factor of 100, from 1e-4 to 1e-2 and from 1 to 100, so
  // the exponent is 1 and the factor 1e-4.
  ASSERT_EQ(read(std::string(kFrame) + "cDifMxMode 2\ncDifMxInit 1e-4\ncDifMxEnd 1e-2\n"), 0) << err;
  EXPECT_NEAR(allowedChange.cDifMxSlope, 1., 1e-14);
  EXPECT_NEAR(allowedChange.cDifMxCoef * pow(100., allowedChange.cDifMxSlope), 1e-2, 1e-15);
}

TEST_F(InputTest, NotPreparedWithoutStrict) {
  // Two of the three points are missing, but without strict this is not checked. Direction and
  // span are still set, here -1 and 10 - 1 = 9, and the point keeps the time it was given.
  ASSERT_EQ(read("cDifMxMode 5\ncDifMxP1 = 10.,1e-4\ntStart 10\ntEnd 1\ntOutInit 5\n"), 0) << err;
  EXPECT_EQ(runFrame.direction, -1.);
  EXPECT_EQ(runFrame.span, 9.);
  EXPECT_EQ(allowedChange.cDifMxNrel, 0);
  EXPECT_EQ(allowedChange.cDifMxTime[1], 10.);
}

TEST_F(InputTest, PreparedAgainAfterTheRecordFromANewStart) {
  ASSERT_EQ(read(std::string(kFrame) + "cDifMxMode 4\ncDifMxP1 10,1e-3\ncDifMxP2 50,1e-2\n"), 0);
  listFile = tmpfile();
  // The listing needs a stream of its own here, as its text does not matter, only its effect on
  // the table.
  list_PAR(-1);  // completes the table
  fclose(listFile);
  listFile = stderr;
  EXPECT_EQ(allowedChange.cDifMxSlots, 2);
  tStart = 5.;  // as a restart would move it
  // The new start shifts the points: 10 becomes 5, 50 becomes 45 and the end moves to 95. A second
  // preparation must work on the completed table and leave its count of points at 2.
  EXPECT_EQ(prepare_cDifMxf(), 0);
  EXPECT_EQ(runFrame.span, 95.);
  EXPECT_EQ(allowedChange.cDifMxTime[1], 5.);
  EXPECT_EQ(allowedChange.cDifMxTime[2], 45.);
  EXPECT_EQ(allowedChange.cDifMxTime[3], 95.);
  EXPECT_EQ(allowedChange.cDifMxSlots, 2);
}

}  // namespace
