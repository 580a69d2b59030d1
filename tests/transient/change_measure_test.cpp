// The change measure (four variants) and the exclusion list parser.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "transient_fixture.h"

namespace {

// Captures and drops what change_all_report writes to stderr, for a test that needs its value
// alone. googletest allows one stderr capture at a time, so this must not be called while another
// one is open.
double change_all_report_quiet() {
  testing::internal::CaptureStderr();
  double r = change_all_report();
  testing::internal::GetCapturedStderr();
  return r;
}

// Runs the measures on arrays small enough to check their maxima by hand. set and exclude loop
// over nUnknowns and neqns, so they may be called only after SetUp has sized the arrays.
class ChangeMeasure : public TransientFixture {
 protected:
  // Two nodes, three equations: c[j*3 + e].
  void SetUp() override {
    TransientFixture::SetUp();
    resize(3, 2);
  }
  // Both vectors need nUnknowns entries, six here, ordered node by node.
  void set(const std::vector<double> &cv, const std::vector<double> &cov) {
    for (int i = 0; i < nUnknowns; i++) {
      c[i] = cv[i];
      c_o[i] = cov[i];
    }
  }
  // Builds both index lists from the excluded equations: {1} of three gives exclEq {1} and usedEq
  // {0, 2}. changeState only points into the fixture's vectors, so the pointers are set after the
  // filling, which may move the storage.
  void exclude(std::vector<int> ex) {
    changeState.Nexcl = static_cast<int>(ex.size());
    excl_.assign(ex.begin(), ex.end());
    used_.clear();
    for (int e = 0; e < neqns; e++)
      if (std::find(ex.begin(), ex.end(), e) == ex.end()) used_.push_back(e);
    changeState.exclEq = excl_.data();
    changeState.usedEq = used_.data();
  }
  std::vector<int> excl_, used_;
};

TEST_F(ChangeMeasure, AllUnknowns) {
  set({1., -4., 2., 0.5, 3., 2.}, {1., -3., 2., 0., 3., 2.});
  // The largest change is |-4 - (-3)| = 1 and the largest |c| is 4, taken by magnitude and not by
  // sign.
  EXPECT_DOUBLE_EQ(change_all(), 1. / 4.);
  EXPECT_DOUBLE_EQ(changeState.cUmax, 4.);
  changeState.cAVmaxOld = 10.;  // the old level's magnitude, when larger, normalises
  EXPECT_DOUBLE_EQ(change_all(), 1. / 10.);
}

TEST_F(ChangeMeasure, ZeroEverywhereIsNoChangeNotNaN) {
  set({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0});
  // A plain quotient would be 0/0 here.
  EXPECT_EQ(change_all(), 0.);
  EXPECT_EQ(change_all_report_quiet(), 0.);
  exclude({1});
  EXPECT_EQ(change_excl(), 0.);
  EXPECT_EQ(changeState.cDiffMexcl, 0.);
}

TEST_F(ChangeMeasure, ReportingGivesSameValueAndFirstLocation) {
  // The largest change 1 occurs at node 1 eq 0 and at node 0 eq 2; the
  // visit goes equation by equation, so node 1 eq 0 (index 3) is reported.
  set({1., 1., 3., 2., 1., 1.}, {1., 1., 2., 1., 1., 1.});
  double plain = change_all();
  testing::internal::CaptureStderr();
  double rep = change_all_report();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rep, plain);
  EXPECT_EQ(err,
            "cDiffM=0.333333 in node 1, eq 0 where c=2, c_o=1; |c|max=3, |c_o|max=0\n");
}

TEST_F(ChangeMeasure, ReportingWithoutChangeNamesNodeZero) {
  set({1., 2., 3., 4., 5., 6.}, {1., 2., 3., 4., 5., 6.});
  testing::internal::CaptureStderr();
  change_all_report();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "cDiffM=0 in node 0, eq 0 where c=1, c_o=1; |c|max=6, |c_o|max=0\n");
}

TEST_F(ChangeMeasure, ExclusionListSteersOnlyByUsedEquations) {
  // eq 1 is excluded: its change 8 (of 10) does not count.
  set({1., 10., 2., 1., 0., 2.5}, {1., 2., 2., 1., 0., 2.});
  exclude({1});
  changeState.cAVmaxExOld = 0.;
  // Equations 0 and 2 are used: their largest change is 2.5 - 2 = 0.5 and their largest |c| is
  // 2.5, giving 0.2.
  double r = change_excl();
  EXPECT_DOUBLE_EQ(r, 0.5 / 2.5);
  EXPECT_DOUBLE_EQ(changeState.cUmax, 2.5);
  EXPECT_DOUBLE_EQ(changeState.cEmax, 10.);
  EXPECT_DOUBLE_EQ(changeState.cDiffMexcl, 8. / 10.);
  // A larger old magnitude of the excluded equations rescales only their own quotient, to 0.4; the
  // steering value stays 0.2, as comparing rep with r confirms.
  changeState.cAVmaxExOld = 20.;
  change_excl();
  EXPECT_DOUBLE_EQ(changeState.cDiffMexcl, 8. / 20.);
  // The reporting variant: same values, two lines.
  testing::internal::CaptureStderr();
  double rep = change_excl_report();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rep, r);
  EXPECT_EQ(err,
            "cDiffM(used)=0.2 in node 1, eq 2 where c=2.5, c_o=2; |cU|max=2.5, |c_oU|max=0\n"
            "cDiffMexcl=0.4 in node 0, eq 1 where c=10 c_o=2; |cE|max=10, |c_oE|max=20\n");
}

// A non-empty list picks the change_excl pair, and monitor 3 the reporting variant of either pair.
// Only the selected function pointer is compared; no measure is run.
TEST_F(ChangeMeasure, VariantChosenByListAndMonitor) {
  struct {
    int nexcl, mon;
    double (*expected)();
  } cases[] = {{0, 2, change_all},
               {0, 3, change_all_report},
               {1, 0, change_excl},
               {1, 3, change_excl_report}};
  for (auto k : cases) {
    if (k.nexcl) exclude({2});
    else changeState.Nexcl = 0;
    monitor = k.mon;
    select_change_measure();
    EXPECT_EQ(changeMeasure, k.expected) << k.nexcl << " " << k.mon;
  }
}

}  // namespace

