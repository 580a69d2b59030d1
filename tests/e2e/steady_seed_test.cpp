// The seed of the randomised estimates, end to end: a steady-state run that
// randomised names its seed in .stat and .diag, and the same seed with the
// same input repeats it file for file; a run that never randomised has no
// seed line.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "journey_util.h"

namespace {

const char kSeedLine[] = "Randomised estimates from seed = ";

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The files and standard error of a run with dates and CPU times left out.
std::string comparable(const RunResult &r) {
  std::string all;
  for (const auto &f : r.files) {
    all += "== " + f.first + "\n";
    for (const std::string &l : lines_of(without_dates(f.second)))
      if (l.find("CPU time") == std::string::npos) all += l + "\n";
  }
  return all + "== stderr\n" + r.err;
}

RunResult steady_run(const std::string &extra) {
  RunSpec job;
  job.args = {"OUT", "in"};
  job.inputs["in"] = "steady 1\n" + extra + "end\n";
  return run_demo(job);
}

// Randomising runs: the first attempt from the initial profiles stalls, so
// the default steady state is reached through randomised retries. A negative
// seed is named the same way in both files.
TEST(SteadySeed, SameSeedRepeatsTheRun) {
  for (const std::string seed : {"7", "-7"}) {
    RunResult a = steady_run("seed " + seed + "\n"), b = steady_run("seed " + seed + "\n");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_NE(a.err.find("\n Randomizing solution estimate\n"), std::string::npos);
    EXPECT_EQ(count(a.file("OUT.stat"), "\n" + std::string(kSeedLine) + seed + "\n\n"), 1u)
        << a.file("OUT.stat");
    EXPECT_EQ(count(a.file("OUT.diag"), "\n#" + std::string(kSeedLine) + seed + "\n"), 1u)
        << a.file("OUT.diag");
    EXPECT_EQ(comparable(a), comparable(b));
  }
}

// Seed 0 takes the clock; the seed it records repeats the run.
TEST(SteadySeed, RecordedClockSeedRepeatsTheRun) {
  const long before = static_cast<long>(time(nullptr));
  RunResult a = steady_run("");
  const long after = static_cast<long>(time(nullptr));
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string &stat = a.file("OUT.stat");
  size_t at = stat.find(kSeedLine);
  ASSERT_NE(at, std::string::npos) << stat;
  const long used = std::stol(stat.substr(at + sizeof kSeedLine - 1));
  EXPECT_GE(used, before);
  EXPECT_LE(used, after);
  EXPECT_EQ(count(a.file("OUT.diag"), kSeedLine + std::to_string(used) + "\n"), 1u);

  RunResult b = steady_run("seed " + std::to_string(used) + "\n");
  ASSERT_EQ(b.status, 0) << b.err;
  // The record differs in its seed line alone.
  std::string recA = without_dates(a.file("OUT.par")), recB = without_dates(b.file("OUT.par"));
  size_t s = recB.find("# seed = " + std::to_string(used) + "\n");
  ASSERT_NE(s, std::string::npos) << recB;
  recB.replace(s, std::string("# seed = " + std::to_string(used)).size(), "# seed = 0");
  EXPECT_EQ(recA, recB);
  a.files.erase("OUT.par");
  b.files.erase("OUT.par");
  EXPECT_EQ(comparable(a), comparable(b));
}

// No randomised estimate, no seed line: a default transient run and a
// steady run whose first attempt converges (from its own steady state).
TEST(SteadySeed, NoSeedLineWithoutRandomisation) {
  RunSpec tr;
  tr.args = {"T", "in"};
  tr.inputs["in"] = "monitor -1\ntEnd 1e6\ntOutInit 1e6\ninterv1 10\ninterv2 10\nend\n";
  RunResult t = run_demo(tr);
  ASSERT_EQ(t.status, 0) << t.err;
  for (const auto &f : t.files) EXPECT_EQ(f.second.find(kSeedLine), std::string::npos) << f.first;

  RunResult s = steady_run("seed 3\n");
  ASSERT_EQ(s.status, 0) << s.err;
  RunSpec again;
  again.args = {"OUT", "in"};
  again.inputs["in"] = "steady 1\nseed 3\ninit_from_file S\nend\n";
  again.inputs["S"] = s.file("OUT");
  RunResult r = run_demo(again);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err.find("Randomizing solution estimate"), std::string::npos) << r.err;
  EXPECT_EQ(r.file("OUT.stat").find(kSeedLine), std::string::npos);
  EXPECT_EQ(r.file("OUT.diag").find(kSeedLine), std::string::npos);
}

}  // namespace
