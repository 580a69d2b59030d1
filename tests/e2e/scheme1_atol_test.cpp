// Scheme 1's absolute tolerances per equation, end to end on demo1: atol as
// one value or a list of one value per equation; demo1's declared scales
// (times rtol) in place of the single value; the .par record
// (the atol line as typed, the values in use on a line of their own, only
// in scheme 1); the errors of an illegal list.
#include <gtest/gtest.h>

#include <string>

#include "journey_util.h"

namespace {

const char kInUse[] = "# scheme 1: atol in use per equation = ";

RunResult run_with(const std::string &more) {
  RunSpec job;
  job.args = {"R", "in"};
  job.inputs["in"] = "monitor -1\ntEnd 3e6\ntOutInit 1e6\nfrmt %.15g\n" + more + "end\n";
  return run_demo(job);
}

std::string in_use_line(const RunResult &r) {
  const std::string par = r.file("R.par");
  const size_t at = par.find(kInUse);
  if (at == std::string::npos) return "";
  return par.substr(at + sizeof kInUse - 1, par.find('\n', at) - at - (sizeof kInUse - 1));
}

struct InUseCase {
  const char *what;
  const char *input;   // the atol line ("" for none)
  const char *inUse;   // the values the record lists
  const char *listed;  // the record's atol line
};

const InUseCase kInUseCases[] = {
    // demo1 declares scales for all its equations (1e-7 mol/m^3, the
    // precipitates 1e-3): rtol 1e-4 times them.
    {"Default", "", "1e-11,1e-11,1e-11,1e-07,1e-07,1e-11", "# atol = 1e-12\n"},
    // A single value holds only for equations without a scale: none here.
    {"Single", "atol 1e-5\n", "1e-11,1e-11,1e-11,1e-07,1e-07,1e-11", "# atol = 1e-05\n"},
    // A list replaces the scales.
    {"List", "atol 1e-12,1e-11,1e-10,1e-9,1e-8,1e-7\n", "1e-12,1e-11,1e-10,1e-09,1e-08,1e-07",
     "# atol = 1e-12,1e-11,1e-10,1e-9,1e-8,1e-7\n"},
    {"SingleAfterAList", "atol 1e-3,1,1,1,1,1\natol 1e-9\n",
     "1e-11,1e-11,1e-11,1e-07,1e-07,1e-11", "# atol = 1e-09\n"},
};

class AtolInUse : public ::testing::TestWithParam<InUseCase> {};

TEST_P(AtolInUse, RecordListsTheValuesInUse) {
  const InUseCase &k = GetParam();
  RunResult r = run_with(std::string("scheme 1\nrtol 1e-4\n") + k.input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(in_use_line(r), k.inUse) << r.file("R.par");
  EXPECT_NE(r.file("R.par").find(k.listed), std::string::npos) << r.file("R.par");
}

INSTANTIATE_TEST_SUITE_P(Scheme1, AtolInUse, ::testing::ValuesIn(kInUseCases),
                         [](const auto &i) { return std::string(i.param.what); });

// The values in use are what the error test uses: a list of demo1's own
// values gives the default run exactly, and other values another run.
TEST(AtolList, ActsAsTheValuesInUse) {
  // rtol 0.5: rtol times the scales (1e-7, 1e-3) is exactly 5e-8, 5e-4.
  RunResult def = run_with("scheme 1\nrtol 0.5\n");
  RunResult same = run_with("scheme 1\nrtol 0.5\natol 5e-8,5e-8,5e-8,5e-4,5e-4,5e-8\n");
  RunResult tight = run_with("scheme 1\nrtol 0.5\natol 5e-8,5e-8,5e-8,5e-8,5e-8,5e-8\n");
  ASSERT_EQ(def.status, 0) << def.err;
  ASSERT_EQ(same.status, 0) << same.err;
  ASSERT_EQ(tight.status, 0) << tight.err;
  EXPECT_EQ(in_use_line(def), "5e-08,5e-08,5e-08,0.0005,0.0005,5e-08");
  EXPECT_EQ(without_dates(same.file("R.tdep")), without_dates(def.file("R.tdep")));
  EXPECT_EQ(without_dates(same.file("R.diag")), without_dates(def.file("R.diag")));
  EXPECT_NE(without_dates(tight.file("R.diag")), without_dates(def.file("R.diag")));
}

// The theta scheme neither uses nor lists them (a legal list is accepted).
TEST(AtolList, NotListedInTheThetaScheme) {
  RunResult r = run_with("atol 1e-12,1e-12,1e-12,1e-6,1e-6,1e-12\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("R.par").find(kInUse), std::string::npos);
  EXPECT_NE(r.file("R.par").find("# atol = 1e-12,1e-12,1e-12,1e-6,1e-6,1e-12\n"), std::string::npos);
}

// The record, fed back as input, repeats a run with a list.
TEST(AtolList, RecordRepeatsTheRun) {
  RunResult a = run_with("scheme 1\nrtol 1e-5\natol 1e-12,1e-12,1e-12,1e-8,1e-8,1e-12\n");
  ASSERT_EQ(a.status, 0) << a.err;
  RunSpec again;
  again.args = {"R", "in"};
  again.inputs["in"] = a.file("R.par");
  RunResult b = run_demo(again);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(in_use_line(b), in_use_line(a));
  for (const char *n : {"R.1", "R.3", "R.tdep", "R.diag"})
    EXPECT_EQ(without_dates(b.file(n)), without_dates(a.file(n))) << n;
}

struct IllegalCase {
  const char *list;
  const char *why;
};

const IllegalCase kIllegal[] = {
    {"1e-12,1e-12,1e-12,1e-6,1e-6", "5 values for 6 equations"},
    {"1e-12,1e-12,1e-12,1e-6,1e-6,1e-12,1", "7 values for 6 equations"},
    {"1e-12,1e-12,0,1e-6,1e-6,1e-12", "value 2 (0) is not a finite positive number"},
    {"1e-12,-1e-12,1,1,1,1", "value 1 (-1e-12) is not a finite positive number"},
    {"1e-12,inf,1,1,1,1", "value 1 (inf) is not a finite positive number"},
    {"1e-12,,1,1,1,1", "no number at position 7"},
    {"1e-12,1x,1,1,1,1", "illegal char 'x' at position 8"},
};

class AtolIllegal : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(AtolIllegal, StopsAfterInput) {
  const IllegalCase &k = GetParam();
  RunResult r = run_with(std::string("scheme 1\natol ") + k.list + "\n");
  EXPECT_EQ(r.status, 254) << r.err;
  const std::string msg = std::string("  Illegal atol=") + k.list + "  :  neqns=6; " + k.why + "\n";
  EXPECT_NE(r.file("R.stat").find(msg), std::string::npos) << r.file("R.stat");
  EXPECT_NE(r.err.find(msg), std::string::npos) << r.err;
  EXPECT_NE(r.file("R.stat").find("\n-2: Correct the illegal input value(s) and rerun!\n"),
            std::string::npos);
  EXPECT_FALSE(r.has("R.1"));
}

INSTANTIATE_TEST_SUITE_P(Scheme1, AtolIllegal, ::testing::ValuesIn(kIllegal));

}  // namespace
