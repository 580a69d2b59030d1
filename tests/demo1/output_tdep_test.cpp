// The demonstration model's time-dependent output: init_Other (fresh, in
// the steady phase, and continuing the integral from an earlier run's
// .tdep file), update_Other's trapezoidal integral, pr_Other's lines and
// ECorr.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "demo1.h"
#include "demo1_model.h"
#include "demo1_output.h"
#include "run_demo.h"

namespace {

class TdepOutput : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir();
    saved_ = {static_cast<double>(steady), Tau, tStart, t, tStepInit, lastTStep};
    strcpy(savedFrmt_, frmt);
    strcpy(frmt, " %.8g");
    steady = 0;
    Tau = 0.5;
    tStart = t = 0.;
    CmntC = '#';
    timeUnit = "sec";
    initOtherCalls = 0;
    tdepRestart = 0;
    restartLastStep = 0.;
    steadyPhase = 0;
    tMid = tIntStart = stepPrev = 0.;
    iCorr = c1Surf = 0.;
    for (double &v : co_) v = 0.;
    co_[U_O2] = Cmed1;
    c_oArr = co_;
    tdepName_ = dir_ + "/out.tdep";
    tdepFile = fopen(tdepName_.c_str(), "w");
    profName_ = dir_ + "/out";
    profFile = fopen(profName_.c_str(), "w");
  }
  void TearDown() override {
    if (tdepFile) fclose(tdepFile);
    if (profFile) fclose(profFile);
    tdepFile = profFile = nullptr;
    free_string(1, &init_from_file);
    steady = static_cast<int>(saved_[0]);
    Tau = saved_[1];
    tStart = saved_[2];
    t = saved_[3];
    tStepInit = saved_[4];
    lastTStep = saved_[5];
    strcpy(frmt, savedFrmt_);
    c_oArr = nullptr;
    tdepRestart = 0;
    restartLastStep = 0.;
    steadyPhase = 0;
    transientOutput = 0;
    initOtherCalls = 0;
    timeUnit = nullptr;

    std::filesystem::remove_all(dir_);
  }
  std::string tdep() {
    fflush(tdepFile);
    return read_file(tdepName_);
  }
  std::string prof() {
    fflush(profFile);
    return read_file(profName_);
  }
  // An earlier run's .tdep file next to the restart profiles "old.<n>".
  void earlier(const std::string &text, const std::string &profiles = "old.7") {
    FILE *f = fopen((dir_ + "/old.tdep").c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    std::string path = dir_ + "/" + profiles;
    init_from_file = makestr(static_cast<int>(path.size()));
    strcpy(init_from_file, path.c_str());
    tdepRestart = 1;
  }
  std::string dir_, tdepName_, profName_;
  std::vector<double> saved_;
  char savedFrmt_[16];
  double co_[NEQ];
};

constexpr double Y = SEC_PER_YEAR;

// A death-test pattern that matches text literally.
std::string literally(const std::string &text) {
  std::string r;
  for (char ch : text) {
    if (strchr("\\^$.|?*+()[]{}", ch) != nullptr) r += '\\';
    r += ch;
  }
  return r;
}

// An earlier .tdep file as init_Other and pr_Other write it: data at 1, 2
// and 3 years.
const char kEarlier[] =
    "#\n"
    "# File: old.tdep     Created: Mon Jan  1 00:00:00 2024\n"
    "# Parameter values are in file: old.par\n"
    "#\n"
    "# Int_icorr is Int(icorr dt) from 2.5 sec to present\n"
    "#\n"
    "#time (years)  icorr (microA/m^2)  Ecorr (V)  Int_icorr (C/m^2)\n"
    "# 0 200000 -0.2 0\n"
    " 1 100 -0.3 10\n"
    " 2 200 -0.4 20\n"
    " 3 300 -0.5 30\n";

TEST_F(TdepOutput, FreshStartLines) {
  init_Other();
  EXPECT_EQ(steadyPhase, 0);
  // Surface O2 = Cmed1 and no dissolved Cu(I): iCorr^3 = A1 c0^2.
  double root = std::cbrt(A1 * Cmed1 * Cmed1);
  EXPECT_NEAR(iCorr, root, 1e-15 * root);
  char start[128];
  snprintf(start, sizeof start, "# 0 %.8g %.8g 0\n", iCorr * 1e6, ECorr());
  EXPECT_EQ(tdep(),
            "# Int_icorr is Int(icorr dt) from 0 sec to present\n#\n"
            "#time (years)  icorr (microA/m^2)  Ecorr (V)  Int_icorr (C/m^2)\n" +
                std::string(start));
  EXPECT_EQ(std::string(start).substr(0, 8), "# 0 2021");  // 2.0e5 microA/m^2
}

TEST_F(TdepOutput, SteadyPhaseFirstCallOnly) {
  for (int s : {1, 2}) {
    SCOPED_TRACE(s);
    steady = s;
    initOtherCalls = 0;
    init_Other();
    EXPECT_EQ(steadyPhase, 1);
    EXPECT_EQ(tdep(), "");
  }
  init_Other();  // the second call of steady = 2 starts the .tdep output
  EXPECT_EQ(steadyPhase, 0);
  EXPECT_EQ(tdep().substr(0, 34), "# Int_icorr is Int(icorr dt) from ");
}

TEST_F(TdepOutput, SteadyLineInProfilesFile) {
  steadyPhase = 1;
  iCorr = 1. / A4;  // ln(A4 iCorr) = 0: ECorr = A3
  c1Surf = 0.;
  pr_Other(0);
  char expect[160];
  snprintf(expect, sizeof expect,
           "\n#Steady state: iCorr = %.12g microA/m^2, ECorr =  %.12g V\n\n", 1e6 / A4, A3);
  EXPECT_EQ(prof(), expect);
  EXPECT_EQ(tdep(), "");
  iCorr = 0.;
  pr_Other(0);
  EXPECT_EQ(prof(), std::string(expect) +
                        "\n#Steady state: iCorr = 0 microA/m^2, ECorr = - infinity\n\n");
}

TEST_F(TdepOutput, ECorrPerDecade) {
  c1Surf = 0.;
  iCorr = 0.;
  EXPECT_EQ(ECorr(), ECORR_MINUS_INFINITY);
  iCorr = 1e-3;
  double e1 = ECorr();
  iCorr = 1e-2;
  EXPECT_NEAR(ECorr() - e1, Rgas * Tabs / Farad * std::log(10.), 1e-15);
  // Dissolved Cu(I) at the surface counts with Gamma * A2.
  iCorr = 0.;
  c1Surf = 1e-3 / (Gamma * A2);
  EXPECT_NEAR(ECorr(), e1, 1e-15);
}

// A linear iCorr(t) is integrated exactly by the trapezoidal rule over the
// evaluation times tMid; pr_Other(0) adds the rest of the step up to t.
TEST_F(TdepOutput, TrapezoidalIntegral) {
  const double a = 2e-3, b = 1e-9;  // iCorr = a + b t, A/m^2
  auto f = [&](double s) { return a + b * s; };
  for (double tau : {0., 0.5, 1.}) {
    SCOPED_TRACE(tau);
    Tau = tau;
    IntSum = 0.;
    stepPrev = 0.;
    iCorrPrev = f(0.);
    t = 0.;
    tStepInit = 1e-3;
    for (double h : {10., 25., 400., 3000.}) {
      t += h;
      lastTStep = h;
      tMid = t - Tau * h;
      iCorr = f(tMid);
      EXPECT_EQ(update_Other(), t < 0.5 ? 1 : 0);
    }
    double exactMid = a * tMid + b * tMid * tMid / 2.;
    EXPECT_NEAR(IntSum / 2., exactMid, 1e-13 * exactMid);
    // The accepted solution at t: c1 = 0, c0 with (A1 c0^2)^(1/3) = f(t).
    co_[U_CUI] = 0.;
    co_[U_O2] = std::sqrt(std::pow(f(t), 3) / A1);
    pr_Other(0);
    double exact = a * t + b * t * t / 2.;
    EXPECT_NEAR(IntSum / 2., exact, 1e-12 * exact);
    EXPECT_EQ(stepPrev, 0.);
  }
  // Two lines per pr_Other(0): at tMid and at t.
  std::vector<std::string> l = lines_of(tdep());
  ASSERT_EQ(l.size(), 6u);
  char line[160];
  snprintf(line, sizeof line, " %.8g %.8g %.8g %.8g", t / Y, iCorr * 1e6, ECorr(), IntSum / 2.);
  EXPECT_EQ(l[5], line);
}

TEST_F(TdepOutput, FlagOneWritesOneLine) {
  tMid = 2. * Y;
  iCorr = 1e-4;
  IntSum = 6.;
  pr_Other(1);
  char line[160];
  snprintf(line, sizeof line, " 2 100 %.8g 3\n", ECorr());
  EXPECT_EQ(tdep(), line);
}

TEST_F(TdepOutput, EarlyOutputRequest) {
  tStepInit = 0.001;
  t = 0.4999;
  EXPECT_EQ(update_Other(), 1);
  t = 0.5;
  EXPECT_EQ(update_Other(), 0);
}

// ---- continuing from the earlier .tdep file ----

struct NearCase {
  double tStart;
  double icorr;  // microA/m^2 of the chosen line
  double intIcorr;
};
const NearCase kNear[] = {
    {1.0 * Y, 100, 10},        // the first data line itself
    {1.5 * Y, 100, 10},        // midway: the earlier line wins the tie
    {1.5 * Y + 1., 200, 20},   // just past midway: the later line
    {1.2 * Y, 100, 10},
    {2.9 * Y, 300, 30},
    {3.0 * Y, 300, 30},        // the last line exactly
    // tStart that the lines hold only to frmt's 8 digits: the line written
    // for it is found, whether it rounded down (the last line) or up (the
    // first one).
    {3.0 * Y * (1 + 1e-10), 300, 30},
    {1.0 * Y * (1 - 1e-10), 100, 10},
};

class TdepContinuation : public TdepOutput, public testing::WithParamInterface<NearCase> {};

TEST_P(TdepContinuation, NearerLine) {
  const NearCase &k = GetParam();
  earlier(kEarlier);
  tStart = tMid = k.tStart;
  testing::internal::CaptureStderr();
  init_Other();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(iCorr, k.icorr * 1e-6);
  EXPECT_EQ(IntSum, 2. * k.intIcorr);
  EXPECT_EQ(tIntStart, 2.5);
  char note[200];
  snprintf(note, sizeof note, "Time %.12g sec from %s used to initialize iCorr and iCorrInt2\n",
           k.icorr / 100 * Y, init_from_file);
  EXPECT_EQ(err, note);
  std::vector<std::string> l = lines_of(tdep());
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "# Int_icorr is Int(icorr dt) from 2.5 sec to present");
  char start[160];
  snprintf(start, sizeof start, "# %.8g %.8g %.8g %.8g", k.tStart / Y, k.icorr, ECorr(),
           k.intIcorr);
  EXPECT_EQ(l[3], start);
}
INSTANTIATE_TEST_SUITE_P(Lines, TdepContinuation, testing::ValuesIn(kNear));

// An earlier run that ended within its last step, after the line for the
// step's middle: the rest of the step up to tStart is added with iCorr of
// the profiles read, as long as the gap lies within that step (the "Last
// tStep" of the profiles file).
TEST_F(TdepOutput, FileEndingWithinTheLastStep) {
  earlier(kEarlier);
  tStart = tMid = 3. * Y + 100.;
  restartLastStep = 200.;
  testing::internal::CaptureStderr();
  init_Other();
  std::string err = testing::internal::GetCapturedStderr();
  calc_iCorr(co_[U_O2], co_[U_CUI]);
  const double atStart = iCorr;
  ASSERT_GT(atStart, 0.);
  EXPECT_DOUBLE_EQ(IntSum, 60. + (300e-6 + atStart) * 100.);
  EXPECT_NE(err.find("Int_icorr continued from there to"), std::string::npos) << err;

  free_string(1, &init_from_file);
  earlier(kEarlier);
  restartLastStep = 50.;  // also beyond the digits of the times (1e-7 of tStart)
  char m[300];
  snprintf(m, sizeof m, "Time %.12g not found in %s", tStart, (dir_ + "/old.tdep").c_str());
  EXPECT_EXIT(init_Other(), testing::ExitedWithCode(15), literally(m));
}

// A line that is not the one continued from may hold anything numeric.
// Also its time: such a line is no nearer to tStart than the next one.
TEST_F(TdepOutput, NaNLineBeforeTheOneContinuedFrom) {
  for (const char *nan : {" 1 nan ", " nan 100 "}) {
    SCOPED_TRACE(nan);
    std::string text = kEarlier;
    text.replace(text.find(" 1 100 "), 7, nan);
    earlier(text);
    tStart = tMid = 2. * Y;
    testing::internal::CaptureStderr();
    init_Other();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(iCorr, 200e-6);
    EXPECT_EQ(IntSum, 40.);
    EXPECT_EQ(err.find("nan"), std::string::npos) << err;
    free_string(1, &init_from_file);
  }
}

// A failed read of the earlier .tdep file (an I/O error) names that file
// and the error, instead of a time not found in it.
TEST_F(TdepOutput, FailedReadEndsWithItsOwnCode) {
  const std::string tdep = dir_ + "/old.tdep";
  ASSERT_EQ(symlink("/proc/self/mem", tdep.c_str()), 0);
  const std::string profiles = dir_ + "/old.7";
  init_from_file = makestr(static_cast<int>(profiles.size()));
  strcpy(init_from_file, profiles.c_str());
  tdepRestart = 1;
  tStart = 2. * Y;
  EXPECT_EXIT(init_Other(), testing::ExitedWithCode(19),
              literally("Reading the file " + tdep + " failed: Input/output error"));
}

TEST_F(TdepOutput, NameWithoutProfilesNumber) {
  struct {
    const char *profiles;
    bool found;
  } names[] = {{"old.7", true}, {"old.", true}, {"old", true}, {"old.123", true},
               {"old.7a", false}, {"old7", false}};
  for (auto &n : names) {
    SCOPED_TRACE(n.profiles);
    earlier(kEarlier, n.profiles);
    tStart = 2. * Y;
    if (n.found) {
      testing::internal::CaptureStderr();
      init_Other();
      testing::internal::GetCapturedStderr();
      EXPECT_DOUBLE_EQ(iCorr, 200e-6);
    } else {
      std::string missing = std::string(init_from_file) + ".tdep";
      EXPECT_EXIT(init_Other(), testing::ExitedWithCode(99),
                  literally("Failed to open file: " + missing));
    }
    free_string(1, &init_from_file);
  }
}

struct FailCase {
  const char *what;
  std::string text;  // the earlier file
  double tStart;
  int code;
  const char *message;
};

class TdepContinuationFails : public TdepOutput, public testing::WithParamInterface<FailCase> {};

TEST_P(TdepContinuationFails, EndsTheRun) {
  const FailCase &k = GetParam();
  earlier(k.text);
  tStart = k.tStart;
  std::string msg = k.message;
  if (k.code == 15) {
    char m[300];
    snprintf(m, sizeof m, "Time %.12g not found in %s", tStart, (dir_ + "/old.tdep").c_str());
    msg = m;
  }
  EXPECT_EXIT(init_Other(), testing::ExitedWithCode(k.code), literally(msg));
}

const FailCase kFails[] = {
    {"before the first data line", kEarlier, 0.5 * Y, 15, ""},
    {"beyond the last data line", kEarlier, 3.5 * Y, 15, ""},
    {"beyond the last line's printed digits", kEarlier, 3.0 * Y * (1 + 1e-6), 15, ""},
    {"ends inside the header", "#\n# Int_icorr is Int(icorr dt) from 0 sec to present\n#\n",
     1. * Y, 15, ""},
    {"ends right before the first data line",
     "#\n# Int_icorr is Int(icorr dt) from 0 sec to present\n#\n#time\n# 0 1 2 0\n", 1. * Y, 15,
     ""},
    {"empty file", "", 1. * Y, 15, ""},
    // The line to continue from holds no finite current or integral: the
    // new run's Int_icorr was NaN throughout.
    {"current not finite at tStart",
     std::string(kEarlier).replace(std::string(kEarlier).find(" 2 200 "), 7, " 2 nan "), 2. * Y,
     15, ""},
    // A last line whose time is not a number is no line at or after
    // tStart: the file ends first ("Time nan ... used" and NaN integrals).
    {"time not a number on the last line",
     std::string(kEarlier).replace(std::string(kEarlier).find(" 3 300 "), 7, " nan 300 "), 2.5 * Y,
     15, ""},
    {"integral not finite at tStart",
     std::string(kEarlier).replace(std::string(kEarlier).find("-0.4 20"), 7, "-0.4 inf"), 2. * Y,
     15, ""},
    {"long line", std::string(kEarlier) + " 4 " + std::string(130, '1') + " 1 1\n", 3.5 * Y, 13,
     "Input file has lines longer then 119 characters!"},
    {"long line in the header", "#" + std::string(150, '-') + "\n", 1. * Y, 13,
     "MAXLETT in demo/demo1/demo1 must be increased"},
};
INSTANTIATE_TEST_SUITE_P(Files, TdepContinuationFails, testing::ValuesIn(kFails));

TEST_F(TdepOutput, LongMissingName) {
  // The .tdep name without ".tdep" has 94 characters, then 93.
  std::string profiles = std::string(94 - dir_.size() - 1, 'p') + ".3";
  earlier(kEarlier, profiles);
  EXPECT_EXIT(init_Other(), testing::ExitedWithCode(98), "MAXLETT needs to be increased!");
  free_string(1, &init_from_file);
  profiles = std::string(93 - dir_.size() - 1, 'p') + ".3";
  earlier(kEarlier, profiles);
  EXPECT_EXIT(init_Other(), testing::ExitedWithCode(99), "Failed to open file: ");
}

}  // namespace
