// The job statistics: the whole-job CPU text, the .stat line of a profile
// output, the start recordings and the steady summary of the .diag file.
#include <regex>

#include "term_fixture.h"

namespace {

// Checks the texts and bookkeeping of the job statistics. The CPU time text is compared with a
// table of exact strings, while .stat and .diag output is written to real files, flushed and read
// back. Successive stat_line calls are linked through jobRecord: each prints the growth since the
// stored totals and then stores the new ones, so the order of calls matters. CPU times differ from
// run to run and are therefore matched by pattern or by bounds.
struct JobTime {
  double seconds;
  const char *text;
};

// " = " followed by " %d min" keeps its two blanks when there is no hour part.
const JobTime kJobTimes[] = {
    {3725.5, "Whole job CPU time (user+system): 3725.5 sec = 1 h 2 min 5.5 sec"},
    {120., "Whole job CPU time (user+system): 120 sec =  2 min"},
    {42., "Whole job CPU time (user+system): 42 sec"},
    {0., "Whole job CPU time (user+system): 0 sec"},
    {59.99, "Whole job CPU time (user+system): 59.99 sec"},
    {60., "Whole job CPU time (user+system): 60 sec =  1 min"},
    {3600., "Whole job CPU time (user+system): 3600 sec = 1 h"},
    {3630.25, "Whole job CPU time (user+system): 3630.25 sec = 1 h 30.25 sec"},
    {90061., "Whole job CPU time (user+system): 90061 sec = 25 h 1 min 1 sec"},
};

class WholeJobTime : public ::testing::TestWithParam<JobTime> {};

TEST_P(WholeJobTime, Split) {
  char buf[160];
  int n = whole_job_time_text(GetParam().seconds, buf, sizeof buf);
  EXPECT_STREQ(buf, GetParam().text);
  // The returned length leaves out the terminating null.
  EXPECT_EQ(n, static_cast<int>(strlen(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeJobTime, testing::ValuesIn(kJobTimes),
                         [](const testing::TestParamInfo<JobTime> &i) {
                           // gtest allows only letters, digits and underscores here: 3725.5
                           // becomes "3725.500000" and then T3725_500000. Names must differ, so a
                           // time may appear only once in the table.
                           std::string n = "T" + std::to_string(i.param.seconds);
                           for (char &ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

TEST(WholeJobTimeText, TruncatesToBuffer) {
  char buf[12];
  // Room for 11 characters and the terminator. The result is the length actually stored, not the
  // untruncated length that snprintf would report.
  int n = whole_job_time_text(3725.5, buf, sizeof buf);
  EXPECT_STREQ(buf, "Whole job C");
  EXPECT_EQ(n, 11);
}

using StatLine = TermFiles;

// Two blanks-padded numbers with two decimals; only their form is fixed, since the measured times
// vary.
const char *kCpu = "[ ]*[0-9]+\\.[0-9]{2} [ ]*[0-9]+\\.[0-9]{2}";  // user, system

TEST_F(StatLine, GrowthSinceThePreviousLine) {
  statFile = open_file("run.stat");
  record_transient_start();
  EXPECT_EQ(stat_line(1800., 10, 12, 40), 10);
  strcpy(profNameBuf, "run.2");
  // The arguments are running totals, the printed counts are differences: 25 - 10 = 15 steps, 30 -
  // 12 = 18 and 100 - 40 = 60. The step difference is also the return value.
  EXPECT_EQ(stat_line(3600., 25, 30, 100), 15);
  // The text may still sit in the stream's buffer, and contents reads the file by name.
  fflush(statFile);
  std::string text = contents("run.stat");
  std::regex want(std::string("      1800.00  run.1   ") + kCpu +
                  "      10      12       40\n"
                  "      3600.00  run.2   " +
                  kCpu + "      15      18       60\n");
  // regex_match must cover the whole text, so an extra line or trailing character fails too.
  EXPECT_TRUE(std::regex_match(text, want)) << text;
  EXPECT_EQ(jobRecord.statTSteps, 25);
  EXPECT_EQ(jobRecord.statRunband, 30);
  EXPECT_EQ(jobRecord.statIters, 100);
}

TEST_F(StatLine, NameColumnIsRootLengthPlusFive) {
  statFile = open_file("run.stat");
  // A root of 1 character gives a name column of 1 + 5 = 6.
  strcpy(inputState.outRoot, "r");
  strcpy(profNameBuf, "r.10");  // the column of 6 leaves two blanks
  stat_line(0.5, 1, 1, 1);
  strcpy(profNameBuf, "r.1000");  // longer than the column: still one blank
  stat_line(0.5, 2, 2, 2);
  fflush(statFile);
  std::vector<std::string> lines = lines_of(contents("run.stat"));
  ASSERT_EQ(lines.size(), 2u);
  // The user time ("%9.2f", below 10 s here) adds five blanks of its own.
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^     0\\.500000  r\\.10       [0-9]\\.")))
      << lines[0];
  // Six blanks: one separator and the five of the user time. The line before has seven, because
  // its shorter name leaves two.
  EXPECT_TRUE(std::regex_search(lines[1], std::regex("^     0\\.500000  r\\.1000      [0-9]\\.")))
      << lines[1];
}

TEST_F(StatLine, NoProfilesFile) {
  statFile = open_file("run.stat");
  // With this value the name column holds "n/a", still padded to the 8 characters that the root
  // "run" gives.
  sepProf = -1;
  stat_line(-2.5e-7, 3, 4, 5);
  fflush(statFile);
  std::regex want(std::string(" -2.50000e-07  n/a     ") + kCpu + "       3       4        5\n");
  EXPECT_TRUE(std::regex_match(contents("run.stat"), want)) << contents("run.stat");
}

TEST_F(StatLine, CpuColumnsCountFromTheLastLine) {
  statFile = open_file("run.stat");
  record_transient_start();
  const CpuTicks start = jobRecord.cpuTransStart;
  EXPECT_EQ(start.user, jobRecord.cpuLast.user);
  EXPECT_EQ(start.syst, jobRecord.cpuLast.syst);
  // Only cpuLast is moved back, so the 12.34 s can show up only if the line counts from it and not
  // from cpuTransStart. The figure assumes 100 clock ticks per second.
  jobRecord.cpuLast.user -= 1234;  // as if 12.34 s of user time had passed since
  stat_line(1., 1, 1, 1);
  fflush(statFile);
  double user = 0., syst = 0.;
  // Offset 22 is the last blank before the CPU columns: 13 characters of time, 2 blanks and a name
  // column of 8 end at 23. sscanf skips the blanks that follow.
  ASSERT_EQ(sscanf(contents("run.stat").c_str() + 22, "%lf %lf", &user, &syst), 2);
  EXPECT_GE(user, 12.34);
  EXPECT_LT(user, 20.);  // the test itself takes far less
  EXPECT_GE(syst, 0.);
  // Had stat_line not renewed cpuLast, it would still be 1234 ticks below start.
  EXPECT_GE(jobRecord.cpuLast.user, start.user);  // "last" is now
  EXPECT_EQ(jobRecord.cpuTransStart.user, start.user);
}

TEST_F(StatLine, WithoutStatFileOnlyTheBookkeeping) {
  statFile = nullptr;
  jobRecord.statTSteps = 4;
  // With no file to write to, the growth 10 - 4 = 6 is still returned and the totals still
  // advance.
  EXPECT_EQ(stat_line(1., 10, 11, 12), 6);
  EXPECT_EQ(jobRecord.statTSteps, 10);
  EXPECT_EQ(jobRecord.statRunband, 11);
  EXPECT_EQ(jobRecord.statIters, 12);
}

TEST(JobStart, RecordsDateTicksAndTimes) {
  // Cleared first, so that the checks below see values set by this call and not left by an earlier
  // test.
  jobRecord.jobStart[0] = '\0';
  jobRecord.clkTck = 0.;
  record_job_start();
  EXPECT_GT(strlen(jobRecord.jobStart), 10u);
  EXPECT_LT(strlen(jobRecord.jobStart), 64u);
  EXPECT_GT(jobRecord.clkTck, 0.);
  // Zero is allowed: a short process may not have used a full tick yet.
  EXPECT_GE(jobRecord.cpuJobStart.user, 0);
  EXPECT_GE(jobRecord.cpuJobStart.syst, 0);
}

using SteadySummary = TermFiles;

TEST_F(SteadySummary, SteadyOne) {
  steady = 1;
  diagFile = open_file("run.diag");
  diag_steady_summary(3, 5);
  fflush(diagFile);
  std::string text = contents("run.diag");
  const std::string head = "#Steady state: 3 attempt(s); 5 iterations in the last attempt\n"
                           "#In last iteration:\n";
  // Only the opening lines are compared; of the rest, just the absence of the transient heading is
  // checked.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.find("Transient calculation"), std::string::npos);
}

TEST_F(SteadySummary, SteadyTwoIntroducesTheTransientPart) {
  steady = 2;
  // A character other than '#' shows that the comment lines take their first character from this
  // variable.
  CmntC = '%';
  diagFile = open_file("run.diag");
  diag_steady_summary(1, 2);
  fflush(diagFile);
  std::string text = contents("run.diag");
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the text.
  EXPECT_EQ(text.rfind("%Steady state: 1 attempt(s); 2 iterations in the last attempt\n", 0), 0u);
  EXPECT_NE(text.find("%\n%Transient calculation starting from the steady state:\n"),
            std::string::npos);
}

}  // namespace
