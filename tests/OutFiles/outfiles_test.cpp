// The output file family: open_output's files and heads, the profiles-file
// switch, the record of initial profiles, the removal of an empty .tdep file
// and the stand-ins for files that cannot be created. Each test runs in a
// fresh folder of its own, with a relative root so that widths are known.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder as its working directory and sets the globals that the output
// code reads. Tests change these globals freely, because SetUp and TearDown both put them back; a
// global that a new test changes belongs in both.
class OutFiles : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    dir_ = fresh_dir();
    fs::current_path(dir_);
    set_root("run12");
    steady = 0;
    sepProf = 1;
    CmntC = '#';
    tStart = 0.;
    changeState.Nexcl = 0;
    timeUnit = "sec";
    // The listing goes to stderr, which is why the tests capture stderr around the calls that
    // report something.
    listFile = stderr;
    // open_output writes its head into a .stat stream that is already open, so the fixture has to
    // provide one.
    statFile = fopen("run12.stat", "w");
    // Tests below expect lost_output and diverted_output to start out null, so nothing remembered
    // from an earlier test may remain.
    reset_output_files();
  }
  void TearDown() override {
    // The files are closed while their folder still exists and before the pointers are overwritten
    // below.
    close_all();
    free_string(1, &profName);
    free_string(1, &init_from_file);
    steady = 0;
    sepProf = 1;
    tStart = 0.;
    changeState.Nexcl = 0;
    timeUnit = nullptr;
    listFile = nullptr;
    reset_output_files();
    // The process leaves the folder before it is removed; otherwise later tests would start in a
    // working directory that no longer exists.
    fs::current_path(home_);
    fs::remove_all(dir_);
  }
  static void set_root(const std::string &root) {
    snprintf(inputState.outRoot, MAX1_STR_LEN, "%s", root.c_str());
  }
  // Tests call this before they read files back, so that buffered text has reached the disk.
  // TearDown then calls it again on pointers that are already null. listFile is usually stderr,
  // which close_output_file leaves open.
  static void close_all() {
    close_output_file(&listFile);
    close_output_file(&statFile);
    close_output_file(&diagFile);
    close_output_file(&tdepFile);
    close_output_file(&profFile);
  }
  // The lines of a file after the common header's four lines.
  static std::vector<std::string> body(const std::string &name) {
    std::vector<std::string> l = lines_of(read_file(name));
    EXPECT_GE(l.size(), 4u) << name;
    // The expectation above does not end the function, so a short file has to return here before
    // l[1] is read.
    if (l.size() < 4) return {};
    // rfind with position 0 tests for a prefix; the creation time that follows differs from run to
    // run.
    EXPECT_EQ(l[1].rfind("# File: " + name + "     Created: ", 0), 0u) << l[1];
    return std::vector<std::string>(l.begin() + 4, l.end());
  }
  fs::path home_;
  std::string dir_;
};

TEST_F(OutFiles, TransientFamily) {
  testing::internal::CaptureStderr();
  open_output();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("DORVANTIC (InOut): starting open_output for output root name: run12\n", 0),
            0u);
  EXPECT_EQ(sepProf, 1);
  EXPECT_STREQ(profName, "run12.1");
  // Position just behind the .tdep head. The file's final size is compared with it below, which
  // shows that closing adds nothing.
  long headerEnd = ftell(tdepFile);
  close_all();

  std::vector<std::string> par = lines_of(read_file("run12.par"));
  ASSERT_GE(par.size(), 5u);
  EXPECT_EQ(par[0], "# CmntC = #\t(a control input parameter)");
  EXPECT_EQ(par[3], "# lufacv compiled with: TRUE_FABS=1");
  EXPECT_EQ(par[4], "# dorvantic with: TRUE_FABS=1, attemptMAX=-25");

  EXPECT_EQ(body("run12.diag"),
            (std::vector<std::string>{
                "# Minima and maxima between the time instants of the 1st column",
                "# (starting from tStart=0); usually between pr_Other times.",
                "#                     tStep (sec)              cDiffM          allIter   # t steps",
                "#   t (sec)         min        max         min        max      min  max  sampled"}));
  EXPECT_TRUE(body("run12.tdep").empty());
  EXPECT_EQ(static_cast<long>(read_file("run12.tdep").size()), headerEnd);
  EXPECT_TRUE(body("run12.1").empty());
  // The bare root name is the profiles file of sepProf = 0; here the profiles go to numbered
  // files.
  EXPECT_FALSE(fs::exists("run12"));

  EXPECT_EQ(body("run12.stat"),
            (std::vector<std::string>{
                "   simulated               CPU_time_(sec)   time  runband       NR",
                "   time_(sec)  file           user   syst   steps   calls  iterations",
                std::string(69, '-'), "      0.00000"}));
}

TEST_F(OutFiles, SteadyFamilies) {
  for (int s : {1, 2}) {
    SCOPED_TRACE(s);
    steady = s;
    // Covers both ways of naming the profiles file: steady = 1 with 0 writes run12, steady = 2
    // with 1 writes run12.1.
    sepProf = s == 1 ? 0 : 1;
    tStart = 12.5;
    testing::internal::CaptureStderr();
    open_output();
    testing::internal::GetCapturedStderr();
    close_all();
    std::vector<std::string> par = lines_of(read_file("run12.par"));
    ASSERT_GE(par.size(), 5u);
    EXPECT_EQ(par[4], s == 1 ? "# dorvantic with: TRUE_FABS=1, attemptMaxSTEADY=100"
                             : "# dorvantic with: TRUE_FABS=1, attemptMaxSTEADY=100, attemptMAX=-25");
    EXPECT_EQ(body("run12.diag"),
              (std::vector<std::string>{"#steady = " + std::to_string(s) + " calculation",
                                        "#~~~~~~~~~~~~~~~~~~~~~~", "#"}));
    std::vector<std::string> stat = body("run12.stat");
    ASSERT_GE(stat.size(), 3u);
    EXPECT_EQ(stat[0], "");
    EXPECT_EQ(stat[1], "steady = " + std::to_string(s) + " calculation");
    EXPECT_EQ(stat[2], "");
    // steady = 1 ends after the three lines of the steady head. steady = 2 goes on with the four
    // lines of the transient head, 7 in all, the last one showing tStart.
    if (s == 1) {
      EXPECT_EQ(stat.size(), 3u);
      EXPECT_TRUE(fs::exists("run12"));
    } else {
      ASSERT_EQ(stat.size(), 7u);
      EXPECT_EQ(stat[6], "      12.5000");
      EXPECT_TRUE(fs::exists("run12.1"));
    }
    // close_all has closed the .stat file, and the next pass needs an open one. Mode "w" empties
    // it, so each pass sees its own lines alone.
    statFile = fopen("run12.stat", "w");
  }
}

TEST_F(OutFiles, ExclusionListDiagHeads) {
  // With excluded unknowns the single cDiffM column with min and max is replaced by the two maxima
  // cDiffMexcl and cDiffMused.
  changeState.Nexcl = 2;
  tStart = 3.5e7;
  // diag_header is called directly on a plain file, so there is no common header and the lines are
  // read without body().
  diagFile = fopen("heads", "w");
  diag_header();
  fclose(diagFile);
  diagFile = nullptr;
  EXPECT_EQ(lines_of(read_file("heads")),
            (std::vector<std::string>{
                "# Minima and maxima between the time instants of the 1st column",
                "# (starting from tStart=3.5e+07); usually between pr_Other times.",
                "#                     tStep (sec)       cDiffMexcl cDiffMused  allIter   # t steps",
                "#   t (sec)         min        max         max        max      min  max  sampled"}));
}

// The unit head of the .stat file, for unit names of every length class.
struct UnitCase {
  const char *unit;
  int sepProf;
  const char *line;  // second head line, up to "user"
};
// In the m remarks m is 22 minus the length of the unit name, and m + 1 characters lie between the
// closing bracket and "user". The word "file" with its blanks needs m of at least 5: 17 characters
// give m = 5 and still show it, 18 give m = 4 and leave blanks. "user" ends at column 34
// throughout, or at column 32 when sepProf is -1.
const UnitCase kUnits[] = {
    {"s", 1, "    time_(s)   file           user"},
    {"sec", 1, "   time_(sec)  file           user"},
    {"sec", -1, "   time_(sec)  file         user"},
    {"years", 0, " time_(years)  file           user"},
    {"months", 1, "time_(months)  file           user"},
    {"centurys", 1, "time_(centurys) file          user"},
    {"centurys", -1, "time_(centurys) file        user"},
    {"sixteen_chars_ab", 1, "time_(sixteen_chars_ab) file  user"},    // m = 6
    {"seventeen_chars_a", 1, "time_(seventeen_chars_a) file user"},   // m = 5
    {"eighteen_chars_abc", 1, "time_(eighteen_chars_abc)     user"},  // m = 4: blanks
    {"twenty_chars_abcdefg", 1, "time_(twenty_chars_abcdefg)   user"},  // m = 2
    {"twentyone_chars_abcde", 1, "time_(twentyone_chars_abcde)  user"},  // m = 1
    {"twentytwo_chars_abcdef", 1, "time_(twentytwo_chars_abcdef) user"},  // m = 0
};

// OutFiles already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StatUnitHeads : public OutFiles, public testing::WithParamInterface<UnitCase> {};

TEST_P(StatUnitHeads, WidthRule) {
  const UnitCase &k = GetParam();
  timeUnit = k.unit;
  sepProf = k.sepProf;
  testing::internal::CaptureStderr();
  open_output();
  testing::internal::GetCapturedStderr();
  close_all();
  std::vector<std::string> stat = body("run12.stat");
  ASSERT_EQ(stat.size(), 4u);
  // Without profiles files the column is two characters narrower. The first line then has 11
  // blanks added before CPU_time_(sec) instead of 13, while the dashed rule stays 69 long.
  int w = k.sepProf < 0 ? 13 : 15;
  EXPECT_EQ(stat[0], "   simulated  " + std::string(w + 6 - 8, ' ') +
                         "CPU_time_(sec)   time  runband       NR");
  EXPECT_EQ(stat[1], std::string(k.line) + "   syst   steps   calls  iterations");
  EXPECT_EQ(stat[2], std::string(5 + 64, '-'));
}
INSTANTIATE_TEST_SUITE_P(Units, StatUnitHeads, testing::ValuesIn(kUnits));

TEST_F(OutFiles, NoProfilesNoDiag) {
  sepProf = -1;
  testing::internal::CaptureStderr();
  open_output();
  testing::internal::GetCapturedStderr();
  // Even with profiles switched off the stream must be usable, since writers put text into it
  // without a test. The text written below may neither reach stdout nor create a file.
  EXPECT_NE(profFile, nullptr);
  EXPECT_NE(profFile, stdout);
  EXPECT_EQ(profName, nullptr);
  fputs("discarded\n", profFile);
  fputs("discarded\n", diagFile);
  close_all();
  EXPECT_FALSE(fs::exists("run12.diag"));
  EXPECT_FALSE(fs::exists("run12.1"));
  EXPECT_FALSE(fs::exists("run12"));
  EXPECT_EQ(sepProf, -1);
}

TEST_F(OutFiles, ProfileFileSwitch) {
  testing::internal::CaptureStderr();
  open_profile_file(1);
  fputs("first\n", profFile);
  // Opening the next number must finish the file before it: each text has to appear in its own
  // file and nowhere else.
  open_profile_file(2);
  fputs("second\n", profFile);
  open_profile_file(10);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(profName, "run12.10");
  close_all();
  EXPECT_EQ(body("run12.1"), std::vector<std::string>{"first"});
  EXPECT_EQ(body("run12.2"), std::vector<std::string>{"second"});
  EXPECT_TRUE(body("run12.10").empty());
}

// A 74-character root with a six-digit file number does not fit the
// 80-character name buffer of old; the names are composed to size.
TEST_F(OutFiles, LongRootLongNumber) {
  // 74 characters, the dot and six digits make a name of 81 characters.
  std::string root(74, 'r');
  set_root(root);
  testing::internal::CaptureStderr();
  open_profile_file(2);
  open_profile_file(123456);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(profName), root + ".123456");
  close_all();
  EXPECT_TRUE(fs::exists(root + ".123456"));
  EXPECT_TRUE(fs::exists(root + ".2"));
}

TEST_F(OutFiles, EchoKeepsCurrentProfilesFile) {
  testing::internal::CaptureStderr();
  open_profile_file(1);
  FILE *current = profFile;
  // "old.run" has seven characters, and strcpy writes an eighth byte for the null.
  init_from_file = makestr(7);
  strcpy(init_from_file, "old.run");
  echo_initial_profiles();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("... pr_profiles for initial profiles\n"), std::string::npos);
  // The record goes to run12.0 through a stream of its own, so the current stream and its name
  // must be the same as before the call.
  EXPECT_EQ(profFile, current);
  EXPECT_STREQ(profName, "run12.1");
  EXPECT_EQ(body("run12.0"),
            std::vector<std::string>{"# Record of initial profiles (after reinitialization from old.run)"});
  // Without a source file the head drops its bracketed part. The second record replaces the first
  // in run12.0, as the single line expected below shows.
  free_string(1, &init_from_file);
  testing::internal::CaptureStderr();
  echo_initial_profiles();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(body("run12.0"), std::vector<std::string>{"# Record of initial profiles"});
}

TEST_F(OutFiles, EmptyTdepDeleted) {
  testing::internal::CaptureStderr();
  open_output();
  testing::internal::GetCapturedStderr();
  // A second capture, so that the text compared below holds the deletion message and nothing from
  // open_output.
  testing::internal::CaptureStderr();
  // A file that holds just its head counts as empty.
  drop_empty_tdep();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\nFile run12.tdep deleted as nothing was written into it\n");
  EXPECT_EQ(tdepFile, nullptr);
  EXPECT_FALSE(fs::exists("run12.tdep"));
}

TEST_F(OutFiles, WrittenTdepKept) {
  testing::internal::CaptureStderr();
  open_output();
  testing::internal::GetCapturedStderr();
  fputs(" 1 2 3 4\n", tdepFile);
  testing::internal::CaptureStderr();
  drop_empty_tdep();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The file is read back without close_all, so drop_empty_tdep must itself have brought the
  // buffered line to the disk.
  EXPECT_EQ(body("run12.tdep"), std::vector<std::string>{" 1 2 3 4"});
}

// Files that cannot be created: the run goes on in the standard streams,
// and closing "that file" leaves the standard stream open.
TEST_F(OutFiles, StandInsForMissingFolder) {
  // The folder does not exist, so every file that open_output tries to create under this root
  // fails.
  set_root("nofolder/run12");
  testing::internal::CaptureStderr();
  open_output();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(listFile, stderr);
  EXPECT_EQ(diagFile, stderr);
  EXPECT_EQ(tdepFile, stderr);
  EXPECT_EQ(profFile, stdout);
  testing::internal::CaptureStderr();
  open_profile_file(2);  // closes "root.1", which is stdout
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(profFile, stdout);
  close_output_file(&profFile);
  EXPECT_EQ(profFile, nullptr);
  // fcntl with F_GETFD fails on a closed descriptor, so this shows that stdout is still open
  // without writing to it.
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
  // An older root.tdep that could not be opened is not ours to delete.
  fs::create_directory("nofolder");
  fclose(fopen("nofolder/run12.tdep", "w"));
  testing::internal::CaptureStderr();
  drop_empty_tdep();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tdepFile, nullptr);
  EXPECT_TRUE(fs::exists("nofolder/run12.tdep"));
  EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
  close_output_file(&listFile);
  close_output_file(&diagFile);
  EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
}

// A stream that takes every write and fails its close, as a file on NFS or
// over its quota may report a lost write only then.
ssize_t take_all(void *, const char *, size_t n) { return static_cast<ssize_t>(n); }
// fclose passes this failure on to its caller, with errno telling the reason.
int failing_close(void *) {
  errno = EIO;
  return -1;
}
FILE *failing_close_stream() {
  // The empty braces leave the read and seek functions null, which is enough for a stream that is
  // written from start to end.
  cookie_io_functions_t io{};
  io.write = take_all;
  io.close = failing_close;
  return fopencookie(nullptr, "w", io);
}

TEST_F(OutFiles, FailedCloseIsLostOutput) {
  EXPECT_EQ(lost_output(), nullptr);
  diagFile = failing_close_stream();
  // This write succeeds, so the close below is the first call that can report the loss.
  fputs("# a line\n", diagFile);
  close_output_file(&diagFile);
  EXPECT_EQ(diagFile, nullptr);
  ASSERT_NE(lost_output(), nullptr);
  // The stream was never opened under a name, so the name reported here has to come from the
  // output root and the role of diagFile.
  EXPECT_STREQ(lost_output(), "run12.diag");
  // Lost and diverted output are recorded apart: a failed close must not count as a file that
  // could not be created.
  EXPECT_EQ(diverted_output(), nullptr);
}

// A file that cannot be created is remembered with its reason and the
// stream that takes its data; the first one counts.
TEST_F(OutFiles, DivertedFileIsRemembered) {
  EXPECT_EQ(diverted_output(), nullptr);
  EXPECT_EQ(open_output_file("nofolder/a", stdout), stdout);
  EXPECT_EQ(open_output_file("nofolder/b", stderr), stderr);
  ASSERT_NE(diverted_output(), nullptr);
  // The text still names the first file, its reason and its stream, although nofolder/b failed
  // later and went to stderr.
  EXPECT_STREQ(diverted_output(),
               "The output file 'nofolder/a' could not be created (No such file or directory); "
               "its data went to the standard output");
  EXPECT_EQ(lost_output(), nullptr);
}

}  // namespace
