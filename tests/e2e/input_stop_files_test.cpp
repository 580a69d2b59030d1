// Runs whose input asks for what cannot be done stop after input (code -2,
// the parameter record written) instead of ending as a success: a profiles
// file to continue from that cannot be read, an output folder that is
// missing or not writable, a time that is not finite, an allowed-change
// point that is not a number.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run_demo.h"

namespace {

struct StopCase {
  const char *what;
  const char *input;
  const char *root;     // output root
  const char *message;  // the line that says why
};

const StopCase kStops[] = {
    {"MissingInitFile", "init_from_file nosuch.3\n", "out",
     "  The initial profiles file 'nosuch.3' (init_from_file) cannot be read: No such file or "
     "directory\n"},
    {"FolderAsInitFile", "init_from_file .\n", "out",
     "  The initial profiles file '.' (init_from_file) cannot be read: Is a directory\n"},
    {"MissingInitFileSteady", "steady 1\ninit_from_file nosuch.3\n", "out",
     "  The initial profiles file 'nosuch.3' (init_from_file) cannot be read: No such file or "
     "directory\n"},
    {"MissingOutputFolder", "tEnd 10\n", "nodir/out",
     "  The output files cannot be written into the folder 'nodir': No such file or directory\n"},
    {"FileAsOutputFolder", "tEnd 10\n", "in/out",
     "  The output files cannot be written into the folder 'in': Not a directory\n"},
    {"InfiniteEnd", "tEnd inf\n", "out", "  Required: isfinite(tEnd)\n"},
    {"NaNStart", "tStart nan\n", "out", "  Required: isfinite(tStart)\n"},
    {"InfiniteStartSteady", "steady 1\ntStart -inf\n", "out", "  Required: isfinite(tStart)\n"},
    {"InfiniteFirstStep", "tStepInit 1e999\n", "out", "  Required: isfinite(tStepInit)\n"},
    {"InfiniteFirstOutput", "tEnd 1e308\ntOutInit inf\n", "out", "  Required: isfinite(tOutInit)\n"},
    {"InfiniteGrowth", "maxScale inf\n", "out", "  Required: isfinite(maxScale)\n"},
    {"NaNTolerance", "TOL nan\n", "out", "  Required: isfinite(TOL)\n"},
    {"InfiniteEndOfAllowedChange", "strict 0\ncDifMxMode 1\ncDifMxEnd inf\n", "out",
     "  Required: isfinite(cDifMxEnd)\n"},
    {"InfiniteUnusedEndInASteadyRun", "steady 1\ntEnd inf\n", "out", "  Required: isfinite(tEnd)\n"},
    {"NaNAllowedChangePoint", "strict 0\ncDifMxMode 5\ncDifMxP1 0,nan\n", "out",
     "  Illegal input line \"cDifMxP1 0,nan\" ignored.\n"},
};

class InputStop : public testing::TestWithParam<StopCase> {};

TEST_P(InputStop, StopsAfterInputWithItsReason) {
  const StopCase &k = GetParam();
  RunSpec job;
  job.args = {k.root, "in"};
  job.inputs = {{"in", k.input}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254) << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
  EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  // Said once, even when the .stat file stands in on stderr.
  EXPECT_EQ(r.err.find(k.message), r.err.rfind(k.message));
  EXPECT_NE(r.err.find("\n -2: Correct the illegal input value(s) and rerun!\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Completed successfully"), std::string::npos);
  EXPECT_EQ(r.err.find("... generate_grid"), std::string::npos);  // no calculation began
  const std::string stat = std::string(k.root) + ".stat";
  if (r.has(stat)) {
    EXPECT_NE(r.file(stat).find(k.message), std::string::npos) << r.file(stat);
  }
}

INSTANTIATE_TEST_SUITE_P(Input, InputStop, testing::ValuesIn(kStops),
                         [](const auto &i) { return std::string(i.param.what); });

// A folder the run may not write into. A superuser writes into any folder
// whose mode forbids it; /proc/sys refuses even that.
TEST(InputStopFolder, NotWritableOutputFolder) {
  std::string folder = fresh_dir() + "/locked";
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  if (access(folder.c_str(), W_OK) == 0) folder = "/proc/sys";
  if (access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "no folder here refuses this user";
  RunSpec job;
  job.args = {folder + "/out", "in"};
  job.inputs = {{"in", "tEnd 10\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254);
  const std::string message =
      "  The output files cannot be written into the folder '" + folder + "': Permission denied\n";
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Completed successfully"), std::string::npos);
}

}  // namespace
