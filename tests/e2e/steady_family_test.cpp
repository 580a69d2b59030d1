// Steady-state runs of demo1 end to end: the file family of steady = 1 with
// its headers and lines, the variants of sepProf and echoInit, the stand-in
// streams for files that cannot be created, and the ends of a steady state
// that cannot be found (-8, -9).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_demo.h"

namespace {

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

bool starts(const std::string &text, const std::string &head) {
  return text.compare(0, head.size(), head) == 0;
}

RunResult run_steady(const std::string &extra) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 1\n" + extra;
  return run_demo(job);
}

// The common header of a file other than the record; returns the rest.
std::vector<std::string> after_header(const std::string &text, const std::string &shownName) {
  std::vector<std::string> l = lines_of(text);
  EXPECT_GE(l.size(), 4u) << shownName;
  if (l.size() < 4) return {};
  EXPECT_EQ(l[0], "#");
  EXPECT_TRUE(starts(l[1], "# File: " + shownName + "     Created: ")) << l[1];
  EXPECT_TRUE(starts(l[2], "# Parameter values are in file: ")) << l[2];
  EXPECT_EQ(l[3], "#");
  return std::vector<std::string>(l.begin() + 4, l.end());
}

// A steady-state profiles block: the heading, the solver's statistics, the
// column heads, 121 data lines and the steady-state line. Returns the
// number of iterations it names.
int check_steady_block(const std::vector<std::string> &b) {
  EXPECT_GE(b.size(), 10u + 121u + 3u);
  if (b.size() < 10u + 121u + 3u) return -1;
  EXPECT_EQ(b[0], "#\t\tSteady State results");
  EXPECT_EQ(b[1], "#");
  int iterations = -1;
  EXPECT_EQ(sscanf(b[2].c_str(), "# No. of iterations done = %d", &iterations), 1) << b[2];
  EXPECT_TRUE(starts(b[3], "# Max converged NR change in c, ")) << b[3];
  EXPECT_TRUE(starts(b[4], "# Max residual |F|, ")) << b[4];
  EXPECT_TRUE(starts(b[5], "# Average converged NR change in c per node and equation was "));
  EXPECT_TRUE(starts(b[6], "# Average residual |F| per node and equation was "));
  EXPECT_EQ(b[7], "#");
  EXPECT_EQ(b[8], "#\t\t All concentrations in mol/dm^3");
  EXPECT_EQ(b[9], "#  x (m)      [O_2]      [Cu(I)_s]  [Cu(I)_p]  [Cu(II)_s] [Cu(II)_p] Cu(II)_surf");
  EXPECT_TRUE(starts(b[10], " 0.0000000000 ")) << b[10];
  EXPECT_TRUE(starts(b[10 + 120], " 25.5000000000 3.1e-07 0 ")) << b[130];
  EXPECT_EQ(b[131], "");
  EXPECT_TRUE(starts(b[132], "#Steady state: iCorr = ")) << b[132];
  EXPECT_TRUE(contains(b[132], " microA/m^2, ECorr = "));
  EXPECT_TRUE(b[132].size() > 2 && (b[132].substr(b[132].size() - 2) == " V" ||
                                    b[132].substr(b[132].size() - 10) == "- infinity"))
      << b[132];
  EXPECT_EQ(b[133], "");
  EXPECT_EQ(b.size(), 134u);
  return iterations;
}

TEST(SteadyFamily, DefaultRun) {
  RunResult r = run_steady("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "\n 0: Steady-state run completed successfully\n"));
  EXPECT_TRUE(contains(r.err, "\nFile OUT.tdep deleted as nothing was written into it\n"));
  EXPECT_FALSE(contains(r.err, "Using monitor"));
  std::vector<std::string> names;
  for (const auto &f : r.files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"OUT", "OUT.diag", "OUT.par", "OUT.stat"}));

  // Hook order of the phase on stderr.
  size_t p = 0;
  for (const std::string &step : std::vector<std::string>{"... init_Other (steady)\n", "... evalf (repeatedly from runband)\n",
                           "NRiter: (fresidT) fresidM node# eq#  (cresidT) cresidM node# eq#\n" +
                               std::string(70, '~') + "\n",
                           "... pr_profiles (steady)\n", "... update_Other (steady)\n",
                           "... pr_Other (steady)\n"}) {
    size_t q = r.err.find(step, p);
    EXPECT_NE(q, std::string::npos) << step;
    if (q != std::string::npos) p = q;
  }

  int iterations = check_steady_block(after_header(r.file("OUT"), "OUT"));

  std::vector<std::string> diag = after_header(r.file("OUT.diag"), "OUT.diag");
  ASSERT_GE(diag.size(), 6u);
  EXPECT_EQ(diag[0], "#steady = 1 calculation");
  EXPECT_EQ(diag[1], "#~~~~~~~~~~~~~~~~~~~~~~");
  EXPECT_EQ(diag[2], "#");
  int attempts = 0, last = 0;
  ASSERT_EQ(sscanf(diag[3].c_str(), "#Steady state: %d attempt(s); %d iterations in the last attempt",
                   &attempts, &last),
            2)
      << diag[3];
  EXPECT_EQ(last, iterations);
  EXPECT_EQ(diag[4], "#In last iteration:");
  // One attempt line per failed attempt, one randomisation note each.
  size_t failed = 0;
  for (size_t at = r.err.find(" This was attempt # "); at != std::string::npos;
       at = r.err.find(" This was attempt # ", at + 1))
    failed++;
  EXPECT_EQ(failed, static_cast<size_t>(attempts - 1));

  std::vector<std::string> stat = after_header(r.file("OUT.stat"), "OUT.stat");
  ASSERT_GE(stat.size(), 3u);
  EXPECT_EQ(stat[0], "");
  EXPECT_EQ(stat[1], "steady = 1 calculation");
  EXPECT_EQ(stat[2], "");
  EXPECT_FALSE(contains(r.file("OUT.stat"), "Totals"));

  std::vector<std::string> par = lines_of(r.file("OUT.par"));
  ASSERT_GE(par.size(), 6u);
  EXPECT_EQ(par[0], "# CmntC = #\t(a control input parameter)");
  EXPECT_EQ(par[1], "#");
  EXPECT_TRUE(starts(par[2], "# File: OUT.par     Created: ")) << par[2];
  EXPECT_EQ(par[3], "# lufacv compiled with: TRUE_FABS=1");
  EXPECT_EQ(par[4], "# dorvantic with: TRUE_FABS=1, attemptMaxSTEADY=100");
  EXPECT_EQ(par[5], "# nl3bandv with: TRUE_FABS=1, NO_X=1, NO_Y=1, NR_BOUNDS=1");
  EXPECT_TRUE(contains(r.file("OUT.par"), "\n# Grid: initial x step = "));
}

// sepProf = 1 is forced to 0: the profiles go into the root itself.
TEST(SteadyFamily, SeparateProfilesForcedToOneFile) {
  RunResult r = run_steady("sepProf 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("OUT"));
  EXPECT_FALSE(r.has("OUT.1"));
}

TEST(SteadyFamily, NoProfilesNoDiag) {
  RunResult r = run_steady("sepProf -1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto &f : r.files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"OUT.par", "OUT.stat"}));
}

TEST(SteadyFamily, InitialProfilesRecord) {
  RunResult r = run_steady("echoInit 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> b = after_header(r.file("OUT.0"), "OUT.0");
  ASSERT_EQ(b.size(), 4u + 121u);
  EXPECT_EQ(b[0], "# Record of initial profiles");
  EXPECT_EQ(b[1], "#");
  EXPECT_EQ(b[2], "#\t\t All concentrations in mol/dm^3");
  EXPECT_EQ(b[4], " 0.0000000000 0.0002 0 0 0 0 0");  // Cmed1 in medium 1
  EXPECT_EQ(b[4 + 120], " 25.5000000000 3.1e-07 0 0 0 0 0");
  EXPECT_TRUE(contains(r.err, "... pr_profiles for initial profiles\n"));
  check_steady_block(after_header(r.file("OUT"), "OUT"));
}

// Files that cannot be created (a folder is in the way) are replaced by
// stderr (.diag) and stdout (profiles); the run goes on to its end, and
// ends with code -6 naming the first of them and where its data went.
TEST(SteadyFamily, StandInsWhenFilesCannotBeCreated) {
  std::string dir = fresh_dir();
  ASSERT_EQ(mkdir((dir + "/OUT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/OUT.diag").c_str(), 0755), 0);
  RunSpec job;
  job.args = {dir + "/OUT", "in"};
  job.inputs["in"] = "steady 1\n";
  RunResult r = run_demo(job);
  ASSERT_EQ(r.status, 250) << r.err;
  EXPECT_TRUE(contains(r.err, "\n 0: Steady-state run completed successfully\n"));
  const std::string code = "-6: The output file '" + dir +
                           "/OUT.diag' could not be created (Is a directory); its data went "
                           "to the standard error stream\n";
  EXPECT_TRUE(contains(r.err, "\n " + code)) << r.err;
  const std::string stat = read_file(dir + "/OUT.stat");
  EXPECT_EQ(stat.rfind("\n" + code), stat.size() - code.size() - 1) << stat;
  EXPECT_TRUE(contains(r.err, "#\n# File: `stderr`     Created: "));
  EXPECT_TRUE(contains(r.err, "#steady = 1 calculation\n#~~~~~~~~~~~~~~~~~~~~~~\n#\n"));
  EXPECT_TRUE(contains(r.err, "#Steady state: "));
  check_steady_block(after_header(r.out, "`stdout`"));
  EXPECT_TRUE(contains(read_file(dir + "/OUT.stat"), "steady = 1 calculation"));
  EXPECT_TRUE(contains(read_file(dir + "/OUT.par"), "# dorvantic with: "));
}

// steady = 2: the steady profiles stay alone in root.1, the transient
// phase continues in root.2 from the steady state.
TEST(SteadyFamily, SteadyThenTransientHandOver) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 2\ntEnd 5000000\n";
  RunResult r = run_demo(job);
  size_t end = r.err.find(
      "\n    ---   END OF STEADY-STATE CALCULATION   ---\n\n"
      "    Start of the transient phase for steady=2 :\n\n... auxiliary_parameters_for_evalf\n");
  EXPECT_NE(end, std::string::npos) << r.err;
  EXPECT_LT(r.err.find("... pr_Other (steady)\n"), end);
  check_steady_block(after_header(r.file("OUT.1"), "OUT.1"));
  std::string second = r.file("OUT.2");
  EXPECT_TRUE(starts(second, "#\n# File: OUT.2     Created: ")) << second;
  EXPECT_FALSE(contains(second, "Steady State results"));
  EXPECT_FALSE(r.has("OUT"));
  std::vector<std::string> stat = after_header(r.file("OUT.stat"), "OUT.stat");
  ASSERT_GE(stat.size(), 5u);
  EXPECT_EQ(stat[1], "steady = 2 calculation");
  EXPECT_EQ(stat[3], "   simulated             CPU_time_(sec)   time  runband       NR");
}

// ---- a steady state that cannot be found ----

struct FailCase {
  const char *input;
  int status;
  const char *attemptNote;  // the class note after " This was attempt # 1:"
  int attempts;
  const char *profilesNote;
  const char *message;
};

const FailCase kFails[] = {
    // No decay of precipitated Cu(I) and no precipitation: a zero row.
    {"km5 0\n", 248, " Inversion failed (-8):", 2, "\n# 2 attempts done; inversion failed\n\n",
     "\n -8: Inversion failed in runband/lufac\n"},
    // (A residual threshold no iteration reaches, TOL 1e-30, once ended
    // with -4: the continuation now reaches the steady state, see
    // steady_converged_test.cpp; -4 itself is in tests/steady.)
    // An overflowing reaction rate.
    {"k7 1e308\n", 247, " cresidT or fresidT not finite (-9):", 100,
     "\n# cresidT or fresidT not finite\n\n", "\n -9: cresidT or fresidT not finite\n"},
};

class SteadyFails : public testing::TestWithParam<FailCase> {};

TEST_P(SteadyFails, EndsWithItsCode) {
  const FailCase &k = GetParam();
  RunResult r = run_steady(k.input);
  EXPECT_EQ(r.status, k.status) << r.err;
  EXPECT_TRUE(contains(r.err, std::string(" This was attempt # 1:") + k.attemptNote));
  EXPECT_TRUE(contains(r.err, " This was attempt # " + std::to_string(k.attempts) + ":"));
  EXPECT_FALSE(contains(r.err, " This was attempt # " + std::to_string(k.attempts + 1) + ":"));
  EXPECT_TRUE(contains(r.err, "\n Randomizing solution estimate\n"));
  EXPECT_TRUE(contains(r.err, k.message));
  EXPECT_FALSE(contains(r.err, "... pr_profiles (steady)"));
  EXPECT_TRUE(contains(r.file("OUT"), k.profilesNote)) << r.file("OUT");
  // The continuation was tried before the end and says so.
  EXPECT_TRUE(contains(r.file("OUT.diag"), "#Steady state not reached: " +
                                               std::to_string(k.attempts) +
                                               " attempt(s), then pseudo-transient continuation"))
      << r.file("OUT.diag");
}
INSTANTIATE_TEST_SUITE_P(Codes, SteadyFails, testing::ValuesIn(kFails));

}  // namespace
