// pr_profiles of the demonstration model: the three headings, the column
// order 0, 1, 3, 2, 4, 5 of the unknowns and the unit mol/dm^3.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo1.h"
#include "demo1_model.h"
#include "demo1_output.h"
#include "run_demo.h"

namespace {

// Points the model's globals at a two-node grid owned by the fixture, so pr_profiles can run
// without building the real grid. Output goes to a file in a fresh directory, which each test
// reads back through lines().
class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir();
    name_ = dir_ + "/out.1";
    profFile = fopen(name_.c_str(), "w");
    strcpy(savedFrmt_, frmt);
    strcpy(frmt, " %.8g");
    CmntC = '#';
    savedNodes_ = nodes;
    nodes = 2;
    x = xs_;
    // Every value is distinct, so a swapped column shows up. Node 1, unknown 2 holds 1000 * (10 +
    // 2 + 1) = 13000, which must print as 13 in the fourth concentration column, after unknown 3's
    // 14.
    for (int j = 0; j < 2; j++)
      for (int e = 0; e < NEQ; e++) co_[j * NEQ + e] = 1000. * (10 * j + e + 1);
    c_oArr = co_;
    steadyPhase = 0;
    transientOutput = 0;
  }
  void TearDown() override {
    fclose(profFile);
    profFile = nullptr;
    strcpy(frmt, savedFrmt_);
    nodes = savedNodes_;
    // x and c_oArr point into this fixture object, so they must not outlive it.
    x = nullptr;
    c_oArr = nullptr;
    steadyPhase = 0;
    transientOutput = 0;
    t = lastTStep = 0.;

    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> lines() {
    // The file is still open for writing; without the flush, buffered text would be missing from
    // what is read back.
    fflush(profFile);
    return lines_of(read_file(name_));
  }
  // The column heads and the data lines that end every block.
  static std::vector<std::string> table() {
    return {"#\t\t All concentrations in mol/dm^3",
            "#  x (m)      [O_2]      [Cu(I)_s]  [Cu(I)_p]  [Cu(II)_s] [Cu(II)_p] Cu(II)_surf",
            " 0.0000000000 1 2 4 3 5 6", " 0.0000653125 11 12 14 13 15 16"};
  }
  std::string dir_, name_;
  char savedFrmt_[16];
  int savedNodes_;
  double xs_[2] = {0., 6.53125e-5};
  double co_[2 * NEQ];
};

TEST_F(Profiles, InitialEcho) {
  pr_profiles(0);
  std::vector<std::string> expect = table();
  // With a zero argument outside the steady phase, a bare comment line replaces the heading and no
  // iteration count appears.
  expect.insert(expect.begin(), "#");
  EXPECT_EQ(lines(), expect);
}

TEST_F(Profiles, SteadyHeading) {
  steadyPhase = 1;
  pr_profiles(7);
  std::vector<std::string> l = lines();
  // Three heading lines plus the four of table(); this also keeps l.end() - 4 within the vector.
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ(l[0], "#\t\tSteady State results");
  EXPECT_EQ(l[1], "#");
  EXPECT_EQ(l[2], "# No. of iterations done = 7");
  // The solver's converged-NR report follows, without times.
  EXPECT_EQ(l[3].rfind("# ", 0), 0u);
  EXPECT_EQ(l[3].find(" at t = "), std::string::npos);
  std::vector<std::string> tail(l.end() - 4, l.end());
  EXPECT_EQ(tail, table());
}

TEST_F(Profiles, TransientHeading) {
  // Times are held in seconds and printed in both units: 2 years is 63113852 s.
  t = 2. * SEC_PER_YEAR;
  lastTStep = 0.25 * SEC_PER_YEAR;
  pr_profiles(4);
  std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ(l[0], "# Transient results for t = 6.3113852000e+07 sec = 2.000000e+00 years");
  EXPECT_EQ(l[1], "# Last tStep = 7.889232e+06 sec = 2.5000000000e-01 years");
  EXPECT_EQ(l[2], "# Max. # of NR iterations done since the previous profile printout = 4");
  std::vector<std::string> tail(l.end() - 4, l.end());
  EXPECT_EQ(tail, table());
}

}  // namespace
