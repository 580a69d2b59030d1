// jacobian_check: a finite-difference check of a model's analytic
// Jacobian blocks, for every model author's own tests. Built as the
// library dorvantic::testing (find_package(dorvantic) or the source tree);
// it needs nothing but the framework and the model it is linked with.
//
// A test program that links a model (its <name>_model target) prepares
// the state the way the start-up sequence does and then hands the checker
// the storage that the model's evalf writes through:
//
//   neqns = get_neqns_etc(); generate_grid();     // nodes is set
//   c = ...; c_o = ...;  Initialize(c, c_o);       // nodes * neqns each
//   ... the state to check in c and c_o ...
//   Tau = ...; tStep = ...; tStepInv = 1. / tStep; t = ...;  // the step
//   auxiliary_parameters_for_evalf();              // after Tau: it may use it
//   init_tStep_for_evalf();                        // a time step's preparation
//   double **lo = nullptr, **up = nullptr;
//   set_bounds(&lo, &up, F, A, B, C);  // the checker's own F (neqns),
//                                      // A, B, C (neqns * neqns each)
//   JacobianReport r = check_jacobian(neqns, nodes, c, F, A, B, C);
//   EXPECT_TRUE(r.mismatches.empty()) << format_report(r);
//
// (Tau = 0 and tStepInv = 0 check the steady equations.) The model's
// header must declare what the test needs of it, such as its grid.
//
// It calls evalf(j) for j = 0, 1, ... in ascending order and zeroes A, B
// and C before every call, exactly as runband does, so a model may carry
// quantities from node to node. For every unknown v of every node m it
// perturbs c[m * neqns + v] by +-h and compares the central differences
// of F at nodes m-1, m and m+1 with column v of C (node m-1), B (node m)
// and A (node m+1). Every entry of the three blocks is compared, also the
// ones the model leaves 0. A at node 0 and C at the last node are unused
// and not compared. When the model declares diagonalAC = 1 (the global, as
// its get_neqns_etc set it), every non-zero entry it writes off the
// diagonal of A or C is a mismatch too, flagged offDiagonal, whatever its
// value and skip say: the solver would ignore it. c is restored afterwards; the model's own state (and
// F, A, B, C) holds whatever the last evaluation left.
//
// Pick states away from kinks of the residuals (max(), thresholds) and
// away from points where one-sided derivatives are used; entries the
// model sets on purpose to something that is not the derivative go into
// skip, with a comment in the test saying why.
#ifndef DORVANTIC_JACOBIAN_CHECK_H
#define DORVANTIC_JACOBIAN_CHECK_H

#include <functional>
#include <string>
#include <vector>

struct JacobianCheckOptions {
  // Step for unknown v: h = relStep * |c| + absStep, where absStep is
  // absSteps[v] when absSteps has neqns entries. Give unknowns that are 0
  // in the state a step of about relStep times their typical size.
  double relStep = 1e-5;
  double absStep = 1e-12;
  std::vector<double> absSteps;
  // Entries are compared as contributions to their row: column v counts
  // with the size s of its unknown, s = h / relStep = |c| + absStep /
  // relStep. rowScale is the largest |entry| * s of the row over A, B and
  // C at the node (analytic or numeric). An entry is a mismatch when
  //   error = |analytic - numeric| / (max(|analytic|, |numeric|)
  //                                   + rowFloor * rowScale / s)  > tol,
  // so entries whose whole contribution is below tol * rowFloor of the
  // row's main terms are not judged (central differences cannot resolve
  // them against the rounding of F).
  double tol = 1e-6;
  double rowFloor = 1e-3;
  // Entries not to compare: block is 'A', 'B' or 'C'; row eq, column var.
  std::function<bool(int node, char block, int eq, int var)> skip;
};

struct JacobianEntry {
  int node = -1;
  char block = '?';
  int eq = -1, var = -1;
  double analytic = 0., numeric = 0.;
  double error = 0.;  // as defined with JacobianCheckOptions::tol
  bool offDiagonal = false;  // written off the diagonal of A or C under diagonalAC = 1
};

struct JacobianReport {
  int checked = 0;  // entries compared
  int skipped = 0;  // entries left out through skip
  int offDiagonal = 0;  // mismatches written off the diagonal under diagonalAC = 1
  JacobianEntry worst;                  // largest error among those compared
  std::vector<JacobianEntry> mismatches;  // error > tol, in node order
};

JacobianReport check_jacobian(int neqns, int nodes, double *c, double *F,
                              double *A, double *B, double *C,
                              const JacobianCheckOptions &opt = {});

// The report as text for a test's failure message: counts, the worst
// entry and at most maxListed mismatches.
std::string format_report(const JacobianReport &r, int maxListed = 20);

#endif
