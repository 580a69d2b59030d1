// Robustness end to end: legal model parameters at the edges of their
// conditions must give a run that completes with finite data, and odd
// input files and output places must end with a clear code and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>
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

// frmt passes the input checks (starts with %, ends with g) but reads more
// than its one double: %s%g ended the run in a segmentation fault, %.8Lg
// wrote NaN for every number and reported a success.
TEST(RobustInput, FormatReadingMoreThanOneDoubleIsRefused) {
  for (const char *f : {"%s%g", "%.8Lg"}) {
    RunSpec job;
    job.args = {"out", "in"};
    job.inputs = {{"in", std::string("tEnd 1e5\ntOutInit 5e4\nfrmt ") + f + "\n"}};
    RunResult r = run_demo(job);
    EXPECT_EQ(r.status, 16) << f;
    EXPECT_NE(r.err.find("\n 16: Illegal input: frmt  must be one conversion of a double, such as "
                         "%.8g\n"),
              std::string::npos)
        << f;
    expect_finite_data(r);  // the profiles file holds its header only
  }
}

// Two interval counts whose sum is beyond the int range: the node count
// wrapped (undefined behaviour) into a negative vector length.
TEST(RobustInput, GridBeyondTheIntRangeIsARefusedAllocation) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", "interv1 2000000000\ninterv2 2000000000\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("\n -1: dvector() failed to allocate a vector of 4000000001 doubles\n"),
            std::string::npos);
  EXPECT_NE(r.file("out.stat").find("\n-1: dvector() failed to allocate a vector of 4000000001 doubles\n"),
            std::string::npos);
}

// An empty output root: the family is .par, .stat, ...; the one profiles
// file of sepProf = 0 has the empty name, cannot be created and falls back
// to the standard output. Its name ended the run as an allocation of no
// characters (code -1). The run goes to its end, but profiles that are not
// in their file make it no success (code -6).
TEST(RobustOutput, EmptyRootWithOneProfilesFile) {
  RunSpec job;
  job.args = {"", "in"};
  job.inputs = {{"in", "tEnd 1e5\ntOutInit 5e4\nsepProf 0\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 250) << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
  EXPECT_EQ(r.out.rfind("#\n# File: `stdout`", 0), 0u);
  EXPECT_NE(r.out.find("# Transient results for t = 1.0000000000e+05 sec"), std::string::npos);
  for (const char *f : {".par", ".stat", ".diag", ".tdep"}) EXPECT_TRUE(r.has(f)) << f;
  const std::string code =
      "-6: The output file '' could not be created (No such file or directory); its data went "
      "to the standard output\n";
  EXPECT_NE(r.err.find("\n 0: Completed successfully\n"), std::string::npos);
  EXPECT_NE(r.err.find("\n " + code), std::string::npos);
  const std::string &stat = r.file(".stat");
  EXPECT_EQ(stat.find("\n0: "), std::string::npos) << stat;
  EXPECT_EQ(stat.rfind("\n" + code), stat.size() - code.size() - 1) << stat;
  // The .stat line of the profile output names the stream that has them.
  EXPECT_NE(stat.find("  `stdout` "), std::string::npos) << stat;
}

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

// Finite parameters whose results are not: demo1 reported ECorr = inf (or
// -inf) on every .tdep line, or in the steady line, and ended as a success.
// Now the run ends with demo1's code 18, naming the quantity.
struct NotFiniteCase {
  const char *what;
  const char *input;
  const char *named;  // the start of the message
};
const NotFiniteCase kNotFinite[] = {
    {"Transient", "Gamma 1e308\n", "ECorr = inf V is not finite at t = "},
    {"SchemeOne", "scheme 1\nGamma 1e308\n", "ECorr = inf V is not finite at t = "},
    {"SteadyOne", "steady 1\nGamma 1e308\n", "ECorr = inf V is not finite at t = 0 sec"},
    {"MinusInfinite", "Rgas 1e306\n", "ECorr = -inf V is not finite at t = "},
};

class NotFiniteResult : public testing::TestWithParam<NotFiniteCase> {};

TEST_P(NotFiniteResult, EndsWithCode18) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", std::string("tEnd 1e6\ntOutInit 1e5\n") + GetParam().input}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 18) << r.err.substr(r.err.size() > 1500 ? r.err.size() - 1500 : 0);
  const std::string code = std::string("18: ") + GetParam().named;
  EXPECT_NE(r.err.find("\n " + code), std::string::npos) << r.err.substr(r.err.size() - 600);
  EXPECT_EQ(r.err.find("Completed successfully"), std::string::npos);
  const std::string &stat = r.file("out.stat");
  EXPECT_NE(stat.find("\n" + code), std::string::npos) << stat;
  EXPECT_EQ(stat.find("\n0: "), std::string::npos) << stat;
}

INSTANTIATE_TEST_SUITE_P(Robust, NotFiniteResult, testing::ValuesIn(kNotFinite),
                         [](const auto &i) { return std::string(i.param.what); });

// Runs demo1 in dir with its standard output and error on the given paths
// (null: closed) and its standard input read from inPath; the exit status.
int run_with_streams(const std::string &dir, const std::vector<std::string> &args,
                     const char *outPath, const char *errPath,
                     const char *inPath = "/dev/null") {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(open(inPath, O_RDONLY), 0);
    const char *paths[] = {outPath, errPath};
    for (int fd = 1; fd <= 2; fd++) {
      close(fd);
      if (paths[fd - 1] != nullptr && open(paths[fd - 1], O_WRONLY | O_CREAT | O_TRUNC, 0644) != fd)
        _exit(125);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char *> argv{const_cast<char *>("demo1")};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(demo1_path(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string dir_with_input(const std::string &text) {
  std::string dir = fresh_dir();
  FILE *in = fopen((dir + "/in").c_str(), "w");
  if (in != nullptr) {
    fputs(text.c_str(), in);
    fclose(in);
  }
  return dir;
}

// Started with its standard output and error closed, the run's first files
// took those descriptors, and the progress lines went into out.stat.
TEST(RobustOutput, ClosedStandardStreamsStayOutOfTheFiles) {
  std::string dir = dir_with_input("tEnd 1e5\ntOutInit 5e4\nsepProf 0\n");
  EXPECT_EQ(run_with_streams(dir, {"out", "in"}, nullptr, nullptr), 0);
  for (const char *f : {"out.stat", "out.par", "out.diag", "out.tdep", "out"}) {
    std::string text = read_file(dir + "/" + f);
    EXPECT_EQ(text.rfind("#", 0), 0u) << f << " does not start with its header";
    EXPECT_EQ(text.find("\n... "), std::string::npos) << f << " holds progress lines";
    EXPECT_EQ(text.find("DORVANTIC (InOut)"), std::string::npos) << f;
  }
  std::string stat = read_file(dir + "/out.stat");
  EXPECT_NE(stat.find("\n0: Completed successfully\n"), std::string::npos);
}

// A standard input that fails (here a folder) ended the input as if it
// were empty: a run on the defaults, reported as a success.
TEST(RobustInput, UnreadableStandardInputStopsAfterInput) {
  std::string dir = fresh_dir();
  std::string err = dir + "/err.txt";
  EXPECT_EQ(run_with_streams(dir, {"out"}, "/dev/null", err.c_str(), dir.c_str()), 254);
  const std::string line = "  The input could not be read to its end: Is a directory\n";
  EXPECT_NE(read_file(err).find(line), std::string::npos);
  EXPECT_EQ(read_file(dir + "/out.stat").rfind(line, 0), 0u);
}

// Output that cannot be written (a full disk; here the profiles fall back
// to a standard output on /dev/full, since folders stand where the output
// files would be) used to end as a success. Code -6 says that output was lost: at
// the first profile output of a transient run, and in exitTR for a steady
// run, whose only profiles are written there.
struct LostCase {
  const char *what;
  const char *input;
  const char *success;  // the text of the code 0 that it would have been
};
const LostCase kLost[] = {
    {"Transient", "tEnd 1e5\ntOutInit 5e4\n", nullptr},
    {"Steady", "steady 1\n", "\n 0: Steady-state run completed successfully\n"},
};

class LostOutput : public testing::TestWithParam<LostCase> {};

TEST_P(LostOutput, FullStandardOutputIsAFailure) {
  const LostCase &k = GetParam();
  std::string dir = dir_with_input(k.input);
  for (const char *ext : {"", ".stat", ".par", ".diag", ".tdep", ".1", ".2"})
    ASSERT_EQ(mkdir((dir + "/lost" + ext).c_str(), 0755), 0);
  std::string err = dir + "/err.txt";
  EXPECT_EQ(run_with_streams(dir, {"lost", "in"}, "/dev/full", err.c_str()), 250);
  std::string text = read_file(err);
  const std::string line =
      "-6: Writing into the output file `stdout` failed; the output is incomplete\n";
  EXPECT_NE(text.find("\n " + line), std::string::npos) << text.substr(text.size() - 800);
  // The .stat file stands in on stderr too: its code line is the -6 one.
  EXPECT_EQ(text.find("\n0: "), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - line.size() - 1), "\n" + line);
  if (k.success != nullptr) {
    EXPECT_NE(text.find(k.success), std::string::npos);
  }

  // With the files in place, a full standard output loses nothing.
  std::string ok = dir_with_input(k.input);
  EXPECT_EQ(run_with_streams(ok, {"out", "in"}, "/dev/full", "/dev/full"), 0);
  EXPECT_NE(read_file(ok + "/out.stat").find("\n0: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Robust, LostOutput, testing::ValuesIn(kLost),
                         [](const auto &i) { return std::string(i.param.what); });

// Output that went elsewhere or was lost on the way ends as no success,
// naming the first file and what became of its data: a folder where a
// later profiles file would be (a stale entry of an earlier run), its
// profiles on a standard output that is /dev/null; a .stat file that
// cannot be made with the standard error closed, where the exit status
// alone can tell; every file of the family on a full device (/dev/full),
// where the first file opened is named, not the first one checked.
struct DivertedCase {
  const char *what;
  std::vector<std::string> folders;  // in the way of these files
  std::vector<std::string> full;     // these files lead to /dev/full
  bool stderrClosed;
  const char *codeLine;  // on stderr and as the .stat file's last line, if any
};
const DivertedCase kDiverted[] = {
    {"FolderAtALaterProfilesFile", {"lost.2"}, {}, false,
     "-6: The output file 'lost.2' could not be created (Is a directory); its data went to the "
     "standard output\n"},
    {"NoStatFileAndStderrClosed", {"lost.stat"}, {}, true, nullptr},
    {"FullDiskFromTheStart", {}, {"lost.par", "lost.stat", "lost.diag", "lost.tdep", "lost.1"},
     false, "-6: Writing into the output file lost.par failed; the output is incomplete\n"},
};

class DivertedOutput : public testing::TestWithParam<DivertedCase> {};

TEST_P(DivertedOutput, EndsWithCodeMinus6) {
  const DivertedCase &k = GetParam();
  std::string dir = dir_with_input("tEnd 1e6\ntOutInit 5e4\ntOutMulF 2\n");
  for (const std::string &f : k.folders) ASSERT_EQ(mkdir((dir + "/" + f).c_str(), 0755), 0);
  for (const std::string &f : k.full) ASSERT_EQ(symlink("/dev/full", (dir + "/" + f).c_str()), 0);
  std::string err = dir + "/err.txt";
  EXPECT_EQ(run_with_streams(dir, {"lost", "in"}, "/dev/null", k.stderrClosed ? nullptr : err.c_str()),
            250);
  if (k.codeLine == nullptr) return;
  const std::string text = read_file(err);
  EXPECT_NE(text.find("\n " + std::string(k.codeLine)), std::string::npos)
      << text.substr(text.size() > 800 ? text.size() - 800 : 0);
  if (!k.full.empty()) return;
  const std::string stat = read_file(dir + "/lost.stat");
  EXPECT_EQ(stat.find("\n0: "), std::string::npos) << stat;
  EXPECT_EQ(stat.rfind("\n" + std::string(k.codeLine)), stat.size() - strlen(k.codeLine) - 1)
      << stat;
  // The .stat file names the files that hold the profiles, and the
  // stream for the one that could not be made.
  EXPECT_NE(stat.find("  lost.1 "), std::string::npos) << stat;
  EXPECT_NE(stat.find("  `stdout` "), std::string::npos) << stat;
  EXPECT_EQ(stat.find("  lost.2 "), std::string::npos) << stat;
}

INSTANTIATE_TEST_SUITE_P(Robust, DivertedOutput, testing::ValuesIn(kDiverted),
                         [](const auto &i) { return std::string(i.param.what); });

}  // namespace
