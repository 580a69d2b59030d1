// read_profiles on well-formed profiles files: the values and their units,
// the column order, the moved start of a transient restart with its
// elapsed-time frame, steady-state files, and onlyCuI = 2's conversion.
#include "restart_fixture.h"

namespace {

constexpr int kUnknownOfColumn[6] = {0, 1, 3, 2, 4, 5};

// Every value of c_o is the file's value in mol/m^3, in its unknown's slot.
void expect_file_values(const double *v) {
  for (int j = 0; j < 5; ++j)
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(v[j * 6 + kUnknownOfColumn[k]], 1000. * restart_value(j, k),
                  1e-12 * restart_value(j, k))
          << "node " << j << " column " << k;
}

TEST_F(RestartTest, TransientFileMovesTheStart) {
  std::string path = write("OLD.3", restart_transient_head(1000.) + data());
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Transient-run profiles for t = 1000 sec read in from file " + path +
                     "\nThis time will become the new tStart\n"
                     "Read in: C_o[0][S0] = 0.1001, etc.\n");
  expect_file_values(c_o);
  EXPECT_EQ(std::vector<double>(c, c + nUnknowns), std::vector<double>(c_o, c_o + nUnknowns));
  EXPECT_EQ(t, 1000.);
  EXPECT_EQ(tStart, 1000.);
  EXPECT_EQ(tMid, 1000.);
  EXPECT_EQ(tIntStart, 1000.);
  EXPECT_NE(tdepRestart, 0);
  EXPECT_EQ(runFrame.direction, 1.);
  EXPECT_EQ(runFrame.span, 1e6 - 1000.);
}

TEST_F(RestartTest, TransientFileInSteadyRunOnlySetsTime) {
  steady = 1;
  use_arrays(true);
  double spanBefore = runFrame.span;
  std::string path = write("OLD.3", restart_transient_head(2e6) + data());
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Transient-run profiles for t = 2000000 sec read in from file " + path +
                     "\nRead in: C_o[0][S0] = 0.1001, etc.\n");
  expect_file_values(c);
  EXPECT_EQ(t, 2e6);
  EXPECT_EQ(tStart, 0.);
  EXPECT_EQ(tdepRestart, 0);
  EXPECT_EQ(runFrame.span, spanBefore);
}

// A steady-state file written by the program ends with the iCorr comment
// line and empty lines after its data.
TEST_F(RestartTest, SteadyFileWithTrailingReport) {
  steady = 2;
  std::string path =
      write("OLD", restart_steady_head() + data() +
                       "\n#Steady state: iCorr = 0.1234 microA/m^2, ECorr = -0.2 V\n\n");
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Steady-state run results (profiles) read in from " + path +
                     "\nRead in: C_o[0][S0] = 0.1001, etc.\n");
  expect_file_values(c_o);
  expect_file_values(c);
  EXPECT_EQ(tStart, 0.);
  EXPECT_EQ(tdepRestart, 0);
}

// A header of other comment lines only (an echo of initial profiles, root.0)
// with another comment character.
TEST_F(RestartTest, OtherCommentCharacterAndPlainHeader) {
  std::string path = write("OLD.0", "%\n% Record of initial profiles\n\n%\n" + data() + "%\n");
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Read in: C_o[0][S0] = 0.1001, etc.\n");
  expect_file_values(c_o);
  EXPECT_EQ(tStart, 0.);
}

// onlyCuI = 2 has no precipitated Cu(I): it becomes dissolved Cu(I) per
// unit of pore water of the node's region.
TEST_F(RestartTest, OnlyCuI2DissolvesPrecipitatedCuI) {
  onlyCuI = 2;
  std::string text = restart_steady_head();
  // Node 0 (medium 1): 0.001 mol/dm^3 precipitated, nothing dissolved.
  text += " 0.0 0 0 0.001 0 0 0\n" + data(1);
  std::string path = write("OLD", text);
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(c_o[0 * 6 + 1], 1. / eps1A);
  const double epsOf[5] = {eps1A, eps1A, epsReg[2], eps2, eps2};
  for (int j = 1; j < 5; ++j)
    EXPECT_DOUBLE_EQ(c_o[j * 6 + 1],
                     1000. * restart_value(j, 1) + 1000. * restart_value(j, 2) / epsOf[j])
        << "node " << j;
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(c_o[j * 6 + 3], 0.) << "node " << j;
    EXPECT_EQ(c[j * 6 + 3], 0.) << "node " << j;
    EXPECT_EQ(c[j * 6 + 1], c_o[j * 6 + 1]) << "node " << j;
  }
  EXPECT_GT(epsReg[2], eps2);
  EXPECT_LT(epsReg[2], eps1A);
}

// The elapsed-time frame after a restart is the one a fresh run from the
// new start gets.
TEST_F(RestartTest, LinearAllowedChangeSpansTheNewRun) {
  strict = 0;
  cDifMxMode = 1;
  cDifMxInit = 1e-2;
  cDifMxEnd = 1e-5;
  tStepInit = 1.;
  prepare_cDifMxf();
  std::string path = write("OLD.3", restart_transient_head(4e5) + data());
  tOutInit = 5e5;
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  testing::internal::GetCapturedStderr();
  double span = runFrame.span, slope = allowedChange.cDifMxSlope, coef = allowedChange.cDifMxCoef;
  EXPECT_EQ(span, 6e5);
  prepare_cDifMxf();  // a fresh run from t = 4e5
  EXPECT_EQ(slope, allowedChange.cDifMxSlope);
  EXPECT_EQ(coef, allowedChange.cDifMxCoef);
  EXPECT_NEAR(coef + slope * span, cDifMxEnd, 1e-15);
}

// The piecewise table is turned into the new run's elapsed time; a point
// the new start has left behind is refused as it is in a fresh run.
TEST_F(RestartTest, PiecewiseAllowedChangeSpansTheNewRun) {
  strict = 0;
  cDifMxMode = 4;
  cDifMxInit = 1e-2;
  cDifMxEnd = 1e-5;
  tStepInit = 1.;
  int bad = 0;
  input_cDifMxP(1, "cDifMxP1", "5e5,1e-3", 0, 0, &bad);
  input_cDifMxP(1, "cDifMxP2", "8e5,1e-4", 0, 0, &bad);
  ASSERT_EQ(bad, 0);
  ASSERT_EQ(prepare_cDifMxf(), 0);
  // The parameter record completes the table with the final point.
  allowedChange.cDifMxTime[3] = runFrame.span;
  allowedChange.cDifMxValue[3] = cDifMxEnd;
  allowedChange.cDifMxSlots = 2;
  mark_cDifMxP_completed();

  tOutInit = 7e5;
  std::string late = write("LATE.5", restart_transient_head(6e5) + data());
  // The input-error report goes into the .stat file: keep it in the folder.
  const std::string stat = dir_ + "/NEW.stat";
  EXPECT_EXIT(
      {
        statFile = fopen(stat.c_str(), "w");
        read_profiles(late.c_str());
      },
      testing::ExitedWithCode(254),
              R"(  tStart\+tStepInit and the time for cDifMxP1 are out of order\.
(.|
)*
 -2: Correct the illegal input value\(s\) and rerun!
)");

  tOutInit = 4.5e5;
  std::string path = write("OLD.3", restart_transient_head(4e5) + data());
  testing::internal::CaptureStderr();
  read_profiles(path.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(runFrame.span, 6e5);
  EXPECT_EQ(allowedChange.cDifMxSlots, 2);
  const double times[4] = {1., 1e5, 4e5, 6e5}, values[4] = {1e-2, 1e-3, 1e-4, 1e-5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(allowedChange.cDifMxTime[i], times[i]) << i;
    EXPECT_EQ(allowedChange.cDifMxValue[i], values[i]) << i;
  }
}

}  // namespace
