// Runs of the template model one after another inside one process, each
// with other parameters: every file (stdout and stderr too) is the one a
// separate process of the reacdiff program writes, dates and CPU times
// aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "reacdiff_run.h"

namespace {

// Dates and CPU times, the only texts that differ between two runs.
std::string masked(const std::string &text) {
  static const std::regex date("[A-Z][a-z]+day, [0-9]+ [A-Z][a-z]+ [0-9]+, [0-9:]+ [A-Z]+");
  static const std::regex cpuTotal("(CPU time \\(user\\+system\\): )[0-9.e+-]+ sec");
  // A .stat row: time, file, user and system seconds, then three counts.
  static const std::regex statRow("(\\n +[^ \\n]+ +[^ \\n]+|\\n +Totals) +[0-9.]+ +[0-9.]+( +[0-9]+ +[0-9]+ +[0-9]+\\n)");
  std::string s = std::regex_replace(text, date, "DATE");
  s = std::regex_replace(s, cpuTotal, "$1T sec");
  for (int pass = 0; pass < 2; pass++)  // neighbouring rows share a line end
    s = std::regex_replace(s, statRow, "$1 U S$2");
  return s;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

void expect_same_files(const ModelRun &separate, const ModelRun &inside) {
  ASSERT_EQ(names_in(separate.dir), names_in(inside.dir));
  for (const std::string &name : names_in(separate.dir))
    EXPECT_EQ(masked(separate.text(name)), masked(inside.text(name))) << name;
}

const char *const kInputs[] = {
    // transient, with a changed diffusivity, rate and end
    "Dif 3e-9\nkRate 0.05\ntEnd 300\nend\n",
    // a steady state and the transient after it, on another grid; the
    // first run's parameters are back at their defaults
    "steady 2\ninterv 25\nratio 1.05\ntEnd 100\nend\n",
    // an illegal value: the input phase ends the run
    "interv -3\nend\n",
    // steady 1 with another boundary value and monitor level
    "steady 1\nmonitor -1\nc0 2\nend\n",
    // scheme 1, then the theta scheme again: none of its hooks stay
    "scheme 1\ntEnd 200\nend\n",
    "tEnd 50\nstrict 1\ncDifMxMode 2\ncDifMxEnd 0.1\nend\n",
};

TEST(InThisProcess, RunsOneAfterAnotherGiveTheFilesOfSeparateProcesses) {
  for (const char *input : kInputs) {
    SCOPED_TRACE(input);
    ReacdiffRun separate(input);
    ModelRun inside(InThisProcess{}, REACDIFF_EXE, input);
    ASSERT_EQ(inside.status, separate.status) << inside.text("stderr");
    expect_same_files(separate, inside);
  }
}

}  // namespace
