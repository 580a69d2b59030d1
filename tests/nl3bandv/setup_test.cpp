// initNL3BANDV: rejected and accepted bound declarations, the bound codes,
// the thresholds and their line, storage reuse, set_eq_bound and the
// compile-option line.
#include <cmath>
#include <functional>

#include "solver_fixture.h"
#include "run_end.h"

namespace {

// Bound declarations go through the fixture into the solver's tables, initNL3BANDV turns each
// equation's pair of types into one number in bndCode, and the checks read that number, the
// thresholds and the stderr text back. Two case tables drive the parameterized tests, one of
// declarations that must end the run and one of declarations with their expected code. The other
// tests call the solver directly. They share its global state, which the fixture resets before and
// after each test, so bounds must be declared before init() runs.
constexpr int kNe = 2, kNodes = 6;

struct Rejected {
  const char *what;
  // Runs on the fixture before init(), so whatever it declares is in the tables when the solver
  // reads them.
  std::function<void(SolverTest &)> declare;
  const char *text;  // regular expression
};

const Rejected kRejected[] = {
    {"NoNodes", [](SolverTest &) {}, "Number of grid nodes must be positive!"},
    {"UpperType4", [](SolverTest &s) { s.upper(kNe, 1, s.desc({4, 1})); },
     "Upper bound type for eq\\. # 1 has to be 0, 1, 2 or 3"},
    {"UpperNegative", [](SolverTest &s) { s.upper(kNe, 0, s.desc({-1, 1})); },
     "Upper bound type for eq\\. # 0 has to be 0, 1, 2 or 3"},
    {"LowerMinus1", [](SolverTest &s) { s.lower(kNe, 0, s.desc({-1, 0})); },
     "Lower bound type for eq\\. # 0 has to be 0, 1, 2, 3 or 4"},
    {"Lower5", [](SolverTest &s) { s.lower(kNe, 1, s.desc({5, 0})); },
     "Lower bound type for eq\\. # 1 has to be 0, 1, 2, 3 or 4"},
    {"LowerNaN", [](SolverTest &s) { s.lower(kNe, 1, s.desc({NAN, 0})); },
     "Lower bound type for eq\\. # 1 has to be 0, 1, 2, 3 or 4"},
    {"CutoffBelowZero", [](SolverTest &s) { s.lower(kNe, 1, s.desc({4, -1e-30})); },
     "Zero cutoff for eq\\. # 1 must be non-negative"},
    // Value 2 against a per-node upper bound that is 1 at node 3.
    {"ValueAbovePerNode",
     [](SolverTest &s) {
       s.lower(kNe, 1, s.desc({1, 2}));
       s.upper(kNe, 1, s.desc({3, 5, 5, 5, 1, 5, 5}));
     },
     "Lower and upper bounds inconsistent for eq\\. # 1"},
    // Piecewise lower 0 up to node 2, then 3; upper value 2.
    {"PiecewiseAboveValue",
     [](SolverTest &s) {
       // After the type come pairs of a value and the last node it holds for. The closing 99 lies
       // beyond node 5, the last one, so the final value covers the rest of the grid. Here nodes 3
       // to 5 get lower bound 3 against upper bound 2.
       s.lower(kNe, 0, s.desc({2, 0, 2, 3, 99}));
       s.upper(kNe, 0, s.desc({1, 2}));
     },
     "Lower and upper bounds inconsistent for eq\\. # 0"},
    // A cutoff needs a non-negative upper bound; its final pair is -0.5.
    {"CutoffUnderNegativeUpper",
     [](SolverTest &s) {
       s.lower(kNe, 0, s.desc({4, 0}));
       s.upper(kNe, 0, s.desc({2, 1, 2, -0.5, 99}));
     },
     "Lower and upper bounds inconsistent for eq\\. # 0"},
    {"CutoffUnderNegativePerNode",
     [](SolverTest &s) {
       s.lower(kNe, 1, s.desc({4, 0.5}));
       // Only node 5 is negative, and by the tiniest amount, so the check must reach the last node
       // and allow no tolerance.
       s.upper(kNe, 1, s.desc({3, 1, 1, 1, 1, 1, -1e-300}));
     },
     "Lower and upper bounds inconsistent for eq\\. # 1"},
    // Every code is set before any consistency check.
    {"CodesBeforeConsistency",
     [](SolverTest &s) {
       // Equation 0 is inconsistent by itself (2 above 1), yet the bad type 7 of equation 1 must
       // be the one reported.
       s.lower(kNe, 0, s.desc({1, 2}));
       s.upper(kNe, 0, s.desc({1, 1}));
       s.upper(kNe, 1, s.desc({7}));
     },
     "Upper bound type for eq\\. # 1 has to be 0, 1, 2 or 3"},
};

// SolverTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class InitRejects : public SolverTest, public testing::WithParamInterface<Rejected> {};

TEST_P(InitRejects, EndsWithCodeMinusOne) {
  const Rejected &r = GetParam();
  r.declare(*this);
  // Comparing as std::string matters, since == on two char pointers would compare addresses. With
  // 0 nodes the fixture still gives c one element.
  const int nn = std::string(r.what) == "NoNodes" ? 0 : kNodes;
  // An exit status keeps only the low eight bits, so -1 is seen as 255.
  expect_end(end_of([&] { init(kNe, nn); }), 255, r.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitRejects, testing::ValuesIn(kRejected),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

struct Accepted {
  const char *what;
  std::vector<double> lower, upper;  // empty: no entry
  // For lower types 0 to 3 the code is lower + 4 * upper, so per-node under piecewise gives 3 + 4
  // * 2 = 11. The cutoff type 4 gives 16 + upper, hence 17 with an upper value.
  int code;
};

// Equal bounds pass, and a cutoff may exceed the upper bound (5 over 1), because only the sign of
// the upper bound matters to it. A NaN bound value passes since comparisons with NaN are false,
// whereas a NaN type is rejected.
const Accepted kAccepted[] = {
    {"NoEntries", {}, {}, 0},
    {"TypeZeroEntries", {0}, {0}, 0},
    {"Value", {1, 0}, {}, 1},
    {"FractionTruncated", {2.9, 0, 99}, {}, 2},
    {"NegativeFractionIsZero", {-0.5}, {}, 0},
    {"PerNode", {3, 0, 1, 2, 3, 4, 5}, {}, 3},
    {"UpperValue", {}, {1, 5}, 4},
    {"ValueValue", {1, 0}, {1, 1}, 5},
    {"EqualBounds", {1, 1}, {1, 1}, 5},
    {"PiecewiseValue", {2, 0, 2, 1, 99}, {1, 1}, 6},
    {"PerNodeValue", {3, 0, 0, 0, 0, 0, 1}, {1, 1}, 7},
    {"UpperPiecewise", {}, {2, 1, 99}, 8},
    {"ValuePiecewise", {1, 0}, {2, 1, 2, 3, 99}, 9},
    {"PiecewisePiecewise", {2, 0, 3, 1, 99}, {2, 0, 2, 2, 99}, 10},
    {"PerNodePiecewise", {3, 0, 0, 0, 1, 1, 1}, {2, 1, 99}, 11},
    {"UpperPerNode", {}, {3, 0, 1, 2, 3, 4, 5}, 12},
    {"ValuePerNode", {1, 0}, {3, 0, 1, 2, 3, 4, 5}, 13},
    {"PiecewisePerNode", {2, 0, 0, 1, 99}, {3, 0, 1, 2, 3, 4, 5}, 14},
    {"PerNodePerNode", {3, 0, 1, 2, 3, 4, 5}, {3, 0, 1, 2, 3, 4, 5}, 15},
    {"CutoffZero", {4, 0}, {}, 16},
    {"CutoffAboveUpper", {4, 5}, {1, 1}, 17},
    {"CutoffPiecewise", {4, 0.5}, {2, 0, 2, 1, 99}, 18},
    {"CutoffPerNode", {4, 0.5}, {3, 0, 0, 0, 0, 0, 0}, 19},
    {"NaNBoundsNeverViolate", {1, NAN}, {1, 0}, 5},
    {"NaNUpperNeverViolates", {4, 0}, {3, 1, NAN, 1, 1, 1, 1}, 19},
};

class InitAccepts : public SolverTest, public testing::WithParamInterface<Accepted> {};

TEST_P(InitAccepts, CodeOfEquationOne) {
  const Accepted &a = GetParam();
  // Equation 0 keeps null entries in whichever table exists.
  if (!a.lower.empty()) {
    // The table stores a bare pointer, so the description is copied into descs. It survives the
    // second push_back, because growing the outer vector moves the inner ones without touching
    // their buffers.
    descs.push_back(a.lower);
    lower(kNe, 1, descs.back().data());
  }
  if (!a.upper.empty()) {
    descs.push_back(a.upper);
    upper(kNe, 1, descs.back().data());
  }
  init(kNe, kNodes);
  EXPECT_EQ(solver.bndCode[0], 0);
  EXPECT_EQ(solver.bndCode[1], a.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitAccepts, testing::ValuesIn(kAccepted),
                         [](const auto &paramInfo) { return paramInfo.param.what; });

TEST_F(SolverTest, ThresholdsAndTheirLine) {
  solver.NRmonitor = 1;
  std::string err = stderr_of([&] { init(6, 101); });
  // nodes * TOL * 2e-16 = 101 * 1 * 2e-16; times TOLC = 10 and 6 equations this gives the
  // 1.212e-12 below.
  EXPECT_DOUBLE_EQ(solver.FresidPREC, 2.02e-14);
  EXPECT_DOUBLE_EQ(solver.CresidPREC, 1.212e-12);
  EXPECT_EQ(err, "TOL=1, FresidPREC=2.02e-14, CresidPREC=1.212e-12 = TOLC*FresidPREC*neqns\n\n");
  EXPECT_EQ(lastSolve.ConvCode, -99.);
}

TEST_F(SolverTest, ThresholdsWithExcludedEquations) {
  solver.NRmonitor = 2;
  TOL = 3.;
  exclude(6, {1, 4});
  std::string err = stderr_of([&] { init(6, 101); });
  // Excluding equations 1 and 4 leaves 6 - 2 = 4 in the factor.
  EXPECT_DOUBLE_EQ(solver.CresidPREC, 101 * 3. * 2e-16 * 10. * 4);
  EXPECT_EQ(err,
            "TOL=3, FresidPREC=6.06e-14, CresidPREC=2.424e-12 = TOLC*FresidPREC*(neqns-Nexcl)\n\n");
}

TEST_F(SolverTest, NoThresholdLineWithoutMonitor) {
  EXPECT_EQ(stderr_of([&] { init(6, 101); }), "");
  EXPECT_DOUBLE_EQ(solver.FresidPREC, 2.02e-14);
}

TEST_F(SolverTest, RepeatedCallKeepsStorageOfTheSameSize) {
  init(3, 10);
  double *oldF = F;
  const double oldPrec = solver.FresidPREC;
  solver.NRmonitor = 1;
  // A recomputed threshold would now be 100 times larger, so the equality below proves that the
  // old one was kept.
  TOL = 100.;
  lastSolve.ConvCode = 1.;
  EXPECT_EQ(stderr_of([&] { initNL3BANDV(3, 10, c); }), "");
  EXPECT_EQ(F, oldF);
  EXPECT_EQ(solver.FresidPREC, oldPrec);
  // Even a call that keeps its storage must clear the previous solve's result.
  EXPECT_EQ(lastSolve.ConvCode, -99.);
  // Larger: storage and thresholds anew, with the line.
  std::vector<double> big(3 * 20, 0.);
  EXPECT_NE(stderr_of([&] { initNL3BANDV(3, 20, big.data()); }), "");
  EXPECT_EQ(solver.bandNodes, 20);
  EXPECT_DOUBLE_EQ(solver.FresidPREC, 20 * 100. * 2e-16);
  // Smaller: made anew for the new size, so runband sweeps only that.
  EXPECT_NE(stderr_of([&] { initNL3BANDV(2, 4, c); }), "");
  EXPECT_EQ(solver.bandNeqns, 2);
  EXPECT_EQ(solver.bandNodes, 4);
  EXPECT_EQ(solver.bandN, 8);
}

TEST_F(SolverTest, ReleaseEmptiesTheRecord) {
  init(2, 3);
  // TearDown releases once more after every test, so a release has to leave a state that can be
  // released again.
  freeNL3BANDV();
  EXPECT_EQ(solver.bandNeqns, 0);
  EXPECT_EQ(solver.bandNodes, 0);
  EXPECT_EQ(F, nullptr);
  EXPECT_EQ(W, nullptr);
  EXPECT_EQ(solver.bndCode, nullptr);
  freeNL3BANDV();  // harmless twice
}

// set_eq_bound from within set_bounds and later.
double gUpper1[] = {1, 5};
// Its value 9 exceeds the 5 of gUpper1, which makes the pair inconsistent once both belong to
// equation 1.
double gLowerBad[] = {1, 9};

TEST_F(SolverTest, SetEqBoundCreatesTableAndRecodes) {
  // The hook is a plain function pointer, so the lambda cannot capture anything and takes its
  // bounds from namespace scope.
  testSetBounds = [](double ***lo, double ***up, double *, double *, double *, double *) {
    EXPECT_EQ(*lo, nullptr);
    EXPECT_EQ(*up, nullptr);
    set_eq_bound(1, 'u', gUpper1);
    set_eq_bound(0, 'x', gUpper1);  // unknown kind: stores nothing
  };
  init(3, 4);
  ASSERT_NE(solver.upper_bounds, nullptr);
  EXPECT_EQ(solver.lower_bounds, nullptr);
  EXPECT_EQ(solver.upper_bounds[0], nullptr);
  EXPECT_EQ(solver.upper_bounds[1], gUpper1);
  EXPECT_EQ(solver.upper_bounds[2], nullptr);
  EXPECT_EQ(solver.bndCode[0], 0);
  EXPECT_EQ(solver.bndCode[1], 4);
  static double lo[] = {4, 0.5};
  // The code changes at once, without another init(): from 4 to 16 + 1.
  set_eq_bound(1, 'l', lo);
  EXPECT_EQ(solver.bndCode[1], 17);
  // The first end releases the solver's storage, so the kind is checked
  // in a child of its own before.
  static double badType[] = {6};
  EXPECT_EXIT(set_eq_bound(2, 'u', badType), testing::ExitedWithCode(255),
              "Upper bound type for eq\\. # 2 has to be 0, 1, 2 or 3");
  expect_end(end_of([&] { set_eq_bound(1, 'l', gLowerBad); }), 255,
             "Lower and upper bounds inconsistent for eq\\. # 1");
  // The fixture's reset() merely sets these pointers to null, so the tables would leak. Tables
  // declared through lower() and upper() belong to vectors and must never be passed to free.
  free(solver.upper_bounds);  // the tables the solver made
  free(solver.lower_bounds);
}

TEST_F(SolverTest, CompileOptionLine) {
  init(1, 2);
  std::string s = stream_of([](FILE *out) {
    listFile = out;
    pr_solver_options('#');
    // Cleared before stream_of closes the stream, so that listFile never points to a closed file.
    listFile = nullptr;
  });
  EXPECT_EQ(s, "# nl3bandv with: TRUE_FABS=1, NO_X=1, NO_Y=1, NR_BOUNDS=1\n");
}

}  // namespace
