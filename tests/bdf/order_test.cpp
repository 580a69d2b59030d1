// Scheme 1's formulas on a linear test equation with a known solution, the
// oscillator y0' = y1, y1' = -y0 (y = (cos t, -sin t)), on one node of the
// test model, stepped in-process to t = 20: with maxOrder = k the global
// error falls as N^-k in the number of steps N (error-per-step control
// gives local errors of about rtol, h ~ rtol^(1/(k+1))), so the fitted
// slope of log(error) over log(N) across rtol 1e-5 .. 1e-10 is -k within
// the scatter the step control leaves (+-0.5). Also: the run uses order k
// for most of its steps, never a higher one, and nothing is allocated in
// the time loop; and an algebraic row that jumps ends the run with -10,
// naming t, the step and the unknown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <cstddef>

#include "InOut.h"
#include "bdf.h"
#include "dorvantic.h"
#include "driver.h"
#include "heap_count.h"
#include "nl3bandv.h"

extern void (*testEvalf)(int j);
extern double testUpdateStep;
extern int testUpdateResult;
extern void (*testSetBounds)(double ***lower, double ***upper, double *F, double *A,
                             double *B, double *C);
extern void (*testPrOther)(int flag);

namespace {

double *gF, *gB;

void keep_blocks(double ***, double ***, double *F_, double *, double *B_, double *) {
  gF = F_;
  gB = B_;
}

// Backward Euler form of the oscillator: F = R(c) + tStepInv (c_o - c).
void oscillator(int) {
  gF[0] = c[1] + tStepInv * (c_o[0] - c[0]);
  gF[1] = -c[0] + tStepInv * (c_o[1] - c[1]);
  gB[0] = -tStepInv;
  gB[1] = 1.;
  gB[2] = -1.;
  gB[3] = -tStepInv;
}

struct Result {
  double err;
  long steps;
  long atOrder;  // steps at order k
  long above;    // steps above order k
  long allocations;
};

// A scheme 1 run of the two-unknown model f on one node from t0 to t1,
// from y0 (c and c_o), with maxOrder k, rtol tol (atol tol / 1000) and the
// given tStepInit; the level at the end is left in c_o.
struct RunSetup {
  void (*f)(int);
  double y0[2];
  double t0, t1;
  int k;
  double tol, tStepInit;
  int instants = 1;  // nOutOTH
};

Result run_bdf(const RunSetup &u) {
  static double store[4];  // no destructor: an exit handler may still read it
  neqns = 2;
  nodes = 1;
  nUnknowns = 2;
  c = store;
  c_o = c + 2;
  for (int i = 0; i < 2; i++) c[i] = c_o[i] = u.y0[i];
  steady = 0;
  monitor = -1;
  solver.NRmonitor = 0;
  strict = -1;
  stepControl.strictOn = stepControl.strictOne = 0;
  scheme = 1;
  rtol = u.tol;
  absTol = u.tol * 1e-3;
  maxOrder = u.k;
  Tau = 0.;
  tStart = u.t0;
  tEnd = u.t1;
  tStepInit = u.tStepInit;
  tOutInit = u.t1;
  nOutOTH = u.instants;
  tOutMulF = 1.;
  runFrame.direction = u.t1 < u.t0 ? -1. : 1.;
  runFrame.span = std::fabs(u.t1 - u.t0);
  changeState.Nexcl = 0;
  runCounts.totTSteps = runCounts.totRunband = runCounts.totIters = 0;
  sepProf = -1;
  timeUnit = "s";
  diagFile = fopen("/dev/null", "w");
  profFile = fopen("/dev/null", "w");
  statFile = nullptr;
  testSetBounds = keep_blocks;
  testEvalf = u.f;
  initNL3BANDV(neqns, nodes, c);
  transient_setup();
  heapCalls = 0;
  heapCounting = true;
  if (u.instants == 1) {
    outputSchedule.tTarget = runFrame.span;
    while (stepControl.tElapsed < runFrame.span) time_step();
  } else {
    double tOth = 0.;
    profile_interval(&tOth);  // one interval of u.instants pr_Other instants
  }
  heapCounting = false;
  testEvalf = nullptr;
  testSetBounds = nullptr;
  fclose(diagFile);
  fclose(profFile);
  diagFile = profFile = nullptr;
  Result r;
  r.err = 0.;
  r.steps = static_cast<long>(bdfStats.steps);
  r.atOrder = static_cast<long>(bdfStats.orderSteps[u.k]);
  r.allocations = heapCalls;
  r.above = 0;
  for (int o = u.k + 1; o <= bdfMaxOrder; o++) r.above += static_cast<long>(bdfStats.orderSteps[o]);
  return r;
}

// The oscillator from t = 0 to 20, or (backwards) from 20 to 0, starting on
// the exact solution; the error at the end.
Result integrate(int k, double tol, bool backwards = false) {
  const double t0 = backwards ? 20. : 0., t1 = 20. - t0;
  Result r = run_bdf({oscillator, {std::cos(t0), -std::sin(t0)}, t0, t1, k, tol, 1e-9});
  r.err = std::hypot(c_o[0] - std::cos(t1), c_o[1] + std::sin(t1));
  return r;
}

// After integrate: a run again with the model f from the level set in c
// and c_o (and the sizes, the span set), stepped until it ends (these
// runs end through exitTR).
void run_again(void (*f)(int)) {
  diagFile = fopen("/dev/null", "w");
  profFile = fopen("/dev/null", "w");
  testEvalf = f;
  testSetBounds = keep_blocks;
  initNL3BANDV(neqns, nodes, c);
  transient_setup();
  outputSchedule.tTarget = runFrame.span;
  while (stepControl.tElapsed < runFrame.span) time_step();
}

class FixedOrder : public ::testing::TestWithParam<int> {};

TEST_P(FixedOrder, GlobalErrorFallsAsStepsToTheMinusK) {
  const int k = GetParam();
  double sx = 0., sy = 0., sxx = 0., sxy = 0.;
  int n = 0;
  // (Order 1 needs a million steps below 1e-8.)
  const double first = k == 1 ? 1e-3 : 1e-5, last = k == 1 ? 1e-7 : 1e-10;
  for (double tol = first; tol > last * 0.99; tol /= 10.) {
    Result r = integrate(k, tol);
    EXPECT_EQ(r.allocations, 0);
    EXPECT_EQ(r.above, 0);
    EXPECT_GT(r.atOrder, r.steps / 2) << "order " << k << " rtol " << tol;
    const double x = std::log(static_cast<double>(r.steps)), y = std::log(r.err);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    n++;
    printf("order %d rtol %g: %ld steps, error %.3e\n", k, tol, r.steps, r.err);
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope, -k, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Orders, FixedOrder, ::testing::Range(1, bdfMaxOrder + 1));

// tEnd < tStart: the same steps mirrored, the same accuracy.
TEST(FixedOrder, BackwardsInTimeAsForwards) {
  Result f = integrate(5, 1e-8), b = integrate(5, 1e-8, true);
  printf("forwards %ld steps, error %.3e; backwards %ld steps, error %.3e\n", f.steps, f.err,
         b.steps, b.err);
  EXPECT_LT(b.err, 10. * f.err + 1e-12);
  EXPECT_NEAR(static_cast<double>(b.steps), static_cast<double>(f.steps), 0.2 * f.steps);
}

// The model ends the run from evalf during a BDF attempt: the pending
// outputs, and c_o at the exit, are the accepted level (on the circle
// |y| = 1 of the oscillator), not the attempt's BDF combination.
void oscillator_then_stop(int j) {
  oscillator(j);
  if (t > 5.) exitTR(7, "stopped by the model");
}

void report_c_o() { fprintf(stderr, "radius of c_o: %.7f\n", std::hypot(c_o[0], c_o[1])); }

TEST(ExitDuringAttempt, OutputsSeeTheAcceptedLevel) {
  EXPECT_EXIT(
      {
        atexit(report_c_o);
        integrate(5, 1e-8);
        c[0] = c_o[0] = 1.;
        c[1] = c_o[1] = 0.;
        run_again(oscillator_then_stop);
      },
      ::testing::ExitedWithCode(7), "stopped by the model(.|\n)*radius of c_o: (1\\.00000|0\\.99999)");
}

// update_Other may shorten the next step (never lengthen it): every step
// then stays within it, and the result keeps its accuracy; its negative
// result ends the run with 1000 - result after pr_Other.
TEST(UpdateOther, ShortensTheStepsAndEndsTheRun) {
  testUpdateStep = 0.01;  // unlimited: about 600 steps
  Result r = integrate(5, 1e-8);
  testUpdateStep = 0.;
  EXPECT_GE(r.steps, 2000);  // 20 / 0.01
  EXPECT_LT(r.err, 1e-6);
  EXPECT_EXIT(
      {
        testUpdateResult = -3;
        integrate(5, 1e-8);
      },
      ::testing::ExitedWithCode((1000 + 3) & 0xff), "1003: Termination requested from update_Other");
}

// y0 = 0 before t = 0.5 and 1 after, with no time derivative: no step
// across 0.5 passes the error test, however short.
void jump(int) {
  gF[0] = c[0] - (t > 0.5 ? 1. : 0.);
  gB[0] = 1.;
}

// c^2 + 1 = 0 has no root: no step length lets Newton converge.
void no_root(int) {
  gF[0] = c[0] * c[0] + 1.;
  gB[0] = 2. * c[0];
}

TEST(NewtonRounding, EndsWithCodeMinus10) {
  EXPECT_EXIT(
      {
        integrate(3, 1e-6);
        neqns = nodes = nUnknowns = 1;
        c[0] = c_o[0] = 0.3;  // Newton's iterates wander, never onto 0
        run_again(no_root);
      },
      ::testing::ExitedWithCode(-10 & 0xff),
      "-10: Scheme 1: the Newton solve fails down to the rounding level of t: t = 0 s, "
      "tStep = .*, worst unknown at node 0, equation 0");
}

TEST(ErrorTestRounding, EndsWithCodeMinus10NamingTheUnknown) {
  EXPECT_EXIT(
      {
        integrate(3, 1e-6);
        neqns = nodes = nUnknowns = 1;
        c[0] = c_o[0] = 0.;
        tEnd = runFrame.span = tOutInit = 1.;
        run_again(jump);
      },
      ::testing::ExitedWithCode(-10 & 0xff),
      "-10: Scheme 1: the error test rejects the step down to the rounding level of t: t = "
      "(0\\.5|0\\.49999).* s, tStep = .*, worst unknown at node 0, equation 0");
}

}  // namespace

namespace {

// y0' = -y0 with the algebraic row 0 = y1 - 2 y0, from the inconsistent
// y = (1, 0): the start solves the algebraic row at t = 0 with y0 held,
// and whatever tStepInit allows as the first step (0: no bound), the
// error-tested steps give y0 = e^-t, y1 = 2 e^-t at t = 2 within the
// tolerance (the decay damps earlier errors: the global error stays at
// the size of the local ones, about rtol |y|).
void decay_with_algebraic_row(int) {
  gF[0] = -c[0] + tStepInv * (c_o[0] - c[0]);
  gF[1] = c[1] - 2. * c[0];
  gB[0] = -1. - tStepInv;
  gB[1] = 0.;
  gB[2] = -2.;
  gB[3] = 1.;
}

class FirstStep : public ::testing::TestWithParam<double> {};

TEST_P(FirstStep, ChosenFromTheTolerances) {
  const double tol = 1e-7;
  run_bdf({decay_with_algebraic_row, {1., 0.}, 0., 2., 5, tol, GetParam()});
  const double y0 = std::exp(-2.);
  EXPECT_NEAR(c_o[0], y0, 10. * tol * y0) << "tStepInit " << GetParam();
  EXPECT_NEAR(c_o[1], 2. * y0, 10. * tol * 2. * y0) << "tStepInit " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Start, FirstStep, ::testing::Values(0., 1e-9, 1e-3, 0.5, 2.));

}  // namespace

namespace {

// Output inside the steps (a model that declares it, scheme 1): the
// oscillator with 200 exact pr_Other instants takes the same steps as with
// one, and at every instant pr_Other sees t the instant and c_o the
// interpolated solution, as accurate as the accepted levels (the
// interpolant's error is of the step's order, below the local error
// tolerance), and the quadrature Q = Int(y0 dt) = sin t interpolated too.
struct Seen {
  double t, y0, y1, q;
};
Seen seen[512];
int seenCount;
double quad;

void record_instant(int) {
  if (seenCount < 512) seen[seenCount++] = {t, c_o[0], c_o[1], quad};
}

void y0_rate(const double *cc, double *dQdt) { dQdt[0] = cc[0]; }

TEST(OutputInsideSteps, InterpolatedAtTheInstants) {
  const double tol = 1e-8;
  outputInsideStep = 1;
  set_quadrature(1, &quad, y0_rate, 1e-11);
  quad = 0.;
  Result one = run_bdf({oscillator, {1., 0.}, 0., 20., 5, tol, 1e-9});
  quad = 0.;
  seenCount = 0;
  testPrOther = record_instant;
  RunSetup many{oscillator, {1., 0.}, 0., 20., 5, tol, 1e-9};
  many.instants = 200;
  Result r = run_bdf(many);
  testPrOther = nullptr;
  outputInsideStep = 0;
  set_quadrature(0, nullptr, nullptr, 1.);
  EXPECT_EQ(r.allocations, 0);
  EXPECT_EQ(r.steps, one.steps);
  ASSERT_EQ(seenCount, 200);
  double worst = 0., worstQ = 0.;
  for (int i = 0; i < seenCount; i++) {
    EXPECT_NEAR(seen[i].t, 0.1 * (i + 1), 1e-12 * (i + 1)) << i;
    worst = std::fmax(worst, std::hypot(seen[i].y0 - std::cos(seen[i].t),
                                        seen[i].y1 + std::sin(seen[i].t)));
    worstQ = std::fmax(worstQ, std::fabs(seen[i].q - std::sin(seen[i].t)));
  }
  // The accepted levels' global error at this rtol (FixedOrder: 3.4e-7 at
  // t = 20 for order 5) bounds the instants' error within a factor 3.
  printf("worst error at the instants %.3e, of the quadrature %.3e\n", worst, worstQ);
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worstQ, 1e-6);
}

// Without the declaration the steps are cut onto the instants: other steps,
// at least one per instant.
TEST(OutputInsideSteps, OnlyForModelsThatDeclareIt) {
  Result one = run_bdf({oscillator, {1., 0.}, 0., 20., 5, 1e-8, 1e-9});
  RunSetup many{oscillator, {1., 0.}, 0., 20., 5, 1e-8, 1e-9};
  many.instants = 200;
  Result r = run_bdf(many);
  EXPECT_NE(r.steps, one.steps);
  EXPECT_GE(r.steps, 200);
}

}  // namespace
