// Robustness end to end: legal model parameters at the edges of their
// conditions must give a run that completes with finite data, and odd
// input files and output places must end with a clear code and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run_demo.h"

namespace {

// Every number on the data lines (not comment lines) of every output file
// is finite.
void expect_finite_data(const RunResult &r) {
  for (const auto &f : r.files) {
    for (const std::string &l : lines_of(f.second)) {
      if (l.empty() || l[0] == '#') continue;
      std::istringstream in(l);
      std::string w;
      while (in >> w) {
        char *end;
        double v = strtod(w.c_str(), &end);
        if (end != w.c_str()) {
          EXPECT_TRUE(std::isfinite(v)) << f.first << ": " << l;
        }
      }
    }
  }
}

struct EdgeCase {
  const char *what;
  const char *input;  // after a short run's times
};

// A2 = 0 makes the surface relation y^3 = A1 c0^2; Cmed1 = 0 starts medium
// 1 without O2, so the surface sees no O2 and a subnormal Cu(I).
const EdgeCase kEdges[] = {
    {"NoCopperTermInTheCurrent", "A2 0\n"},
    {"NoOxygenInMedium1", "Cmed1 0\n"},
    {"NoOxygenAndNoCopperTerm", "A2 0\nCmed1 0\n"},
};

class LegalEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(LegalEdge, RunCompletesWithFiniteData) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", std::string("tEnd 1e6\ntOutInit 1e5\nsepProf 0\n") + GetParam().input}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_NE(r.err.find("\n 0: Completed successfully\n"), std::string::npos);
  ASSERT_TRUE(r.has("out"));
  expect_finite_data(r);
}

INSTANTIATE_TEST_SUITE_P(Robust, LegalEdge, testing::ValuesIn(kEdges),
                         [](const auto &i) { return std::string(i.param.what); });

// A folder opens for reading but cannot be read; taken as an empty input
// file, it gave a silent run on the defaults that ended as a success.
TEST(RobustInput, FolderAsInputFileTurnsIntoDialogue) {
  RunSpec job;
  job.args = {"out", "."};
  job.stdinText = "nIterM 1\n";
  RunResult r = run_demo(job);
  const std::string msg = "!!!! Couldn't open input file '.', switching to interactive input: !!!!";
  EXPECT_NE(r.err.find(std::string(msg.size(), '!') + "\n" + msg + "\n\n"), std::string::npos);
  EXPECT_EQ(r.status, 254);  // the dialogue's input is read and checked
  EXPECT_EQ(r.file("out.stat").rfind("  Required: nIterM>2\n", 0), 0u);
}

// Started with its standard output and error closed, the run's first files
// took those descriptors, and the progress lines went into out.stat.
TEST(RobustOutput, ClosedStandardStreamsStayOutOfTheFiles) {
  std::string dir = fresh_dir();
  FILE *in = fopen((dir + "/in").c_str(), "w");
  ASSERT_NE(in, nullptr);
  fputs("tEnd 1e5\ntOutInit 5e4\nsepProf 0\n", in);
  fclose(in);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    close(1);
    close(2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(demo1_path(), "demo1", "out", "in", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const char *f : {"out.stat", "out.par", "out.diag", "out.tdep", "out"}) {
    std::string text = read_file(dir + "/" + f);
    EXPECT_EQ(text.rfind("#", 0), 0u) << f << " does not start with its header";
    EXPECT_EQ(text.find("\n... "), std::string::npos) << f << " holds progress lines";
    EXPECT_EQ(text.find("DORVANTIC (InOut)"), std::string::npos) << f;
  }
  std::string stat = read_file(dir + "/out.stat");
  EXPECT_NE(stat.find("\n0: Completed successfully\n"), std::string::npos);
}

}  // namespace
