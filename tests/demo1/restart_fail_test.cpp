// read_profiles on malformed profiles files: each ends the run with its
// code and text; a missing file leaves the profiles of Initialize.
#include <cmath>

#include "restart_fixture.h"

namespace {

struct FailCase {
  const char *name;
  std::string (*text)(const std::string &data5);  // file from the five data lines
  int code;
  const char *stderrPattern;  // regex; PATH stands for the file's path
};

std::string head() { return restart_transient_head(1000.); }

const FailCase kFails[] = {
    {"OneDataLineTooMany",
     [](const std::string &d) { return head() + d + restart_data_line(4, 25.5); }, 7,
     "\n 7: PATH has more data than for 5 nodes\n"},
    {"DataLineAfterTrailingComments",
     [](const std::string &d) { return head() + d + "\n#\n" + restart_data_line(4, 25.5); }, 7,
     "\n 7: PATH has more data than for 5 nodes\n"},
    {"OneDataLineMissing",
     [](const std::string &d) { return head() + d.substr(0, d.rfind('\n', d.size() - 2) + 1); },
     8, "\n 8: PATH has less data than for 5 nodes\n"},
    {"FiveNumbersAfterX",
     [](const std::string &d) { return head() + d.substr(0, d.find('\n') + 1) + " 0.1 1 2 3 4 5\n"; },
     9, "\n 0\\.1 1 2 3 4 5\n\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    {"CommentBetweenDataLines",
     [](const std::string &d) { return head() + d.substr(0, d.find('\n') + 1) + "# gap\n" + d; }, 9,
     "\n# gap\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    {"WordInsteadOfNumber",
     [](const std::string &d) { return head() + " 0.0 1e-4 O2 1 2 3 4\n" + d; }, 9,
     " 0\\.0 1e-4 O2 1 2 3 4\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    // Not finite: nan, inf, or beyond the doubles (read as inf). They gave
    // NaN norms and NaN data at the first step.
    {"NaNConcentration",
     [](const std::string &d) { return head() + " 0.0 1e-4 nan 1 2 3 4\n" + d; }, 9,
     " 0\\.0 1e-4 nan 1 2 3 4\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    {"ConcentrationBeyondDoubles",
     [](const std::string &d) { return head() + " 0.0 1e-4 1 2 3 1e999 -inf\n" + d; }, 9,
     " 0\\.0 1e-4 1 2 3 1e999 -inf\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    // A heading at t = nan made a transient run of no steps, with NaN data,
    // that ended as a success.
    {"TransientAtNaN", [](const std::string &d) { return restart_transient_head(NAN) + d; }, 9,
     "# Transient results for t = nan sec = nan years\n.*\n 9: The above unexpected line "
     "encountered in file PATH\n"},
    {"EmptyFile", [](const std::string &) { return std::string(); }, 9,
     "\n 9: The above unexpected line encountered in file PATH\n"},
    {"EndsInsideHeader", [](const std::string &) { return head(); }, 9,
     "Cu\\(II\\)_surf\n.*\n 9: The above unexpected line encountered in file PATH\n"},
    {"LineLongerThanBuffer",
     [](const std::string &d) { return head() + "#" + std::string(118, '-') + "\n" + d; }, 13,
     "\nInput file has lines longer then 119 characters!\n.*\n 13: MAXLETT in "
     "demo/demo1/demo1 must be increased\n"},
    // A file cut off (a run ended at once while writing it) is no file
    // with too long lines.
    {"LastLineWithoutLineEnd",
     [](const std::string &d) { return head() + d.substr(0, d.size() - 1); }, 13,
     "^[^!]*\n 13: The last line of PATH has no line end \\(an incomplete file\\?\\)\n"},
    {"TransientAtFirstOutput",
     [](const std::string &d) { return restart_transient_head(1e5) + d; }, 14,
     "This time will become the new tStart\n.*\n 14: PATH is for time t >= tOutInit or tEnd\n"},
    {"TransientAfterEnd",
     [](const std::string &d) { return restart_transient_head(2e6) + d; }, 14,
     "\n 14: PATH is for time t >= tOutInit or tEnd\n"},
};

void PrintTo(const FailCase &fc, std::ostream *os) { *os << fc.name; }

class RestartFail : public RestartTest, public testing::WithParamInterface<FailCase> {};

TEST_P(RestartFail, EndsWithItsCodeAndText) {
  const FailCase &fc = GetParam();
  std::string path = write("OLD.3", fc.text(data()));
  std::string pattern = fc.stderrPattern;
  if (pattern.find("PATH") != std::string::npos) pattern.replace(pattern.find("PATH"), 4, path);
  EXPECT_EXIT(read_profiles(path.c_str()), testing::ExitedWithCode(fc.code), pattern);
}

INSTANTIATE_TEST_SUITE_P(Files, RestartFail, testing::ValuesIn(kFails),
                         [](const testing::TestParamInfo<FailCase> &i) { return i.param.name; });

// The unexpected line also goes into the .stat file, before the end.
TEST_F(RestartTest, UnexpectedLineGoesIntoStat) {
  std::string path = write("OLD.3", head() + " 0.1 1 2\n" + data(1));
  std::string stat = dir_ + "/NEW.stat";
  EXPECT_EXIT(
      {
        statFile = fopen(stat.c_str(), "w");
        read_profiles(path.c_str());
      },
      testing::ExitedWithCode(9), "The above unexpected line");
  // Written as read, with its line end, then the line end of the format.
  EXPECT_NE(read_file(stat).find(" 0.1 1 2\n\n"), std::string::npos) << read_file(stat);
}

// A read that fails (an I/O error; reading /proc/self/mem at 0 gives one)
// is no end of the file, nor an unexpected line.
TEST_F(RestartTest, FailedReadEndsWithItsOwnCode) {
  EXPECT_EXIT(read_profiles("/proc/self/mem"), testing::ExitedWithCode(19),
              "\n 19: Reading the file /proc/self/mem failed: Input/output error\n");
}

TEST_F(RestartTest, MissingFileLeavesInitialProfiles) {
  std::vector<double> before(c_o, c_o + nUnknowns), beforeC(c, c + nUnknowns);
  std::string path = dir_ + "/NOSUCH.3";
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Failed to open  " + path + "\nInitializations made in Initialize() unchanged\n");
  EXPECT_EQ(std::vector<double>(c_o, c_o + nUnknowns), before);
  EXPECT_EQ(std::vector<double>(c, c + nUnknowns), beforeC);
  EXPECT_EQ(tStart, 0.);
  EXPECT_EQ(tdepRestart, 0);
}

}  // namespace
