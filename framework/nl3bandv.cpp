// nl3bandv: the solver's record, its set-up and release, and the
// Newton-Raphson iteration runband with the block-tridiagonal sweep.
// Called by the start-up sequence (initNL3BANDV), the phases (runband) and
// exitTR (freeNL3BANDV). The bounds live in nl3bandv_bounds.cpp, the norms
// and reports in nl3bandv_norms.cpp.
#include "nl3bandv.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "diagonal_check.h"
#include "dorvantic.h"
#include "lufacv.h"

// ---- the record ----
namespace nl3bandv {
double *F, *A, *B, *C, *delta_c, *W;
}
SolverRecord solver;
SolveResult lastSolve;
NRstatsRecord NRstats;

namespace {

// Sweep kernels for this block size and the model's block shape, chosen
// by initNL3BANDV, and those of the current iteration (the same, or the
// checking ones of the diagonalAC declaration).
const LufacvSweep *kernels, *sweep;

// set_bounds is running (the other equations' codes are not decoded yet).
bool inSetBounds;

// Pass 2's message, for the set-up and for set_eq_bound.
constexpr const char *kInconsistent = "Lower and upper bounds inconsistent for eq. # %d";

[[noreturn]] void bound_failure(const char *format, int e) {
  snprintf(msgBuf, MSGBUF_LEN, format, e);
  exitTR(trSetupFailed.code, msgBuf);
}

void create_storage(int neqns_, int nodes_) {
  solver.bandNeqns = neqns_;
  solver.bandNodes = nodes_;
  const int nn = neqns_ * neqns_;
  const long long n = static_cast<long long>(neqns_) * nodes_;
  F = dvector(vector_count("dvector", neqns_ + 3LL * nn + n, "doubles"));
  solver.bandN = static_cast<int>(n);
  A = F + neqns_;
  B = A + nn;
  C = B + nn;
  delta_c = C + nn;
  initLUFACV(neqns_);
  W = dvector(vector_count("dvector", nodes_ > 1 ? (nodes_ - 1LL) * nn : nn, "doubles"));
  solver.bndCode = ivector(neqns_);
  init_bound_walks(neqns_);

  // Sums of |F| of a converged solution are a few rounding units per node.
  solver.FresidPREC = nodes_ * TOL * 2e-16;
  solver.CresidPREC = solver.FresidPREC * TOLC * (neqns_ - changeState.Nexcl);
  if (solver.NRmonitor != 0)
    fprintf(stderr, "TOL=%g, FresidPREC=%g, CresidPREC=%g = TOLC*FresidPREC*%s\n\n",
            TOL, solver.FresidPREC, solver.CresidPREC, changeState.Nexcl > 0 ? "(neqns-Nexcl)" : "neqns");
}

}  // namespace

void freeNL3BANDV() {
  free_dvector(&F);
  A = B = C = delta_c = nullptr;
  free_dvector(&W);
  free_ivector(&solver.bndCode);
  free_bound_walks();
  held_release();
  solver.bandNeqns = solver.bandNodes = solver.bandN = 0;
  freeLUFACV();
}

void initNL3BANDV(int neqns_, int nodes_, double *c_) {
  if (nodes_ < 1) {
    snprintf(msgBuf, MSGBUF_LEN, "Number of grid nodes must be positive!");
    exitTR(trSetupFailed.code, msgBuf);
  }
  // Same sizes: the storage and thresholds stay. Any other sizes: made anew
  // (a smaller grid must not leave runband sweeping the old size).
  if (solver.bandNeqns == 0 || solver.bandNodes == 0) {
    create_storage(neqns_, nodes_);
  } else if (solver.bandNeqns != neqns_ || solver.bandNodes != nodes_) {
    freeNL3BANDV();
    create_storage(neqns_, nodes_);
  }
  choose_norm_routines();
  kernels = lufacv_sweep(solver.bandNeqns, diagonalAC);
  diagonal_check_arm();
  lastSolve.ConvCode = convNoCall;
  solver.randomSeedFixed = 0;
  solver.bandC = c_;
  NRstats.maxFresidT = NRstats.maxCresidT = 0.;
  NRstats.maxFresidM = NRstats.maxCresidM = 0.;

  inSetBounds = true;
  set_bounds(&solver.lower_bounds, &solver.upper_bounds, F, A, B, C);
  inSetBounds = false;
  for (int e = 0; e < solver.bandNeqns; e++) solver.bndCode[e] = decode_bound_code(e);
  for (int e = 0; e < solver.bandNeqns; e++)
    if (bounds_inconsistent(e))
      bound_failure(kInconsistent, e);
  held_setup();
}

void set_eq_bound(int e, char kind, double *description) {
  // An equation the storage does not have is ignored: storing it would
  // write past the tables.
  if (e < 0 || e >= solver.bandNeqns) return;
  double ***table = kind == 'l' ? &solver.lower_bounds : kind == 'u' ? &solver.upper_bounds : nullptr;
  if (table != nullptr) {
    if (*table == nullptr) {
      *table = pdvector(solver.bandNeqns);
      for (int i = 0; i < solver.bandNeqns; i++) (*table)[i] = nullptr;
    }
    (*table)[e] = description;
  }
  solver.bndCode[e] = decode_bound_code(e);
  if (bounds_inconsistent(e))
    bound_failure(kInconsistent, e);
  if (!inSetBounds) held_setup();  // set-up makes it once every code is decoded
}

void pr_solver_options(char comment) {
  FILE *out = listFile != nullptr ? listFile : stderr;
  fprintf(out, "%c nl3band%c with: TRUE_FABS=%d, NO_X=%d, NO_Y=%d, NR_BOUNDS=%d\n",
          comment, 'v', 1, 1, 1, 1);
}

namespace {

// Iteration: evalf node by node, each node eliminated at once (the
// Jacobian is never held whole), back substitution, bounded update. With
// Rows, the row routine of a model with bounds sees every node's rows.
template <bool Rows>
double iterate(double tNow, const BandOptions &options) {
  const int n = solver.bandNeqns;
  const int nn = n * n;
  const int last = solver.bandNodes - 1;
  const size_t blockBytes = 3 * static_cast<size_t>(nn) * sizeof(double);

  lastSolve.ConvCode = convRunning;
  for (int k = 1;; k++) {
    lastSolve.NRiter = k;
    sweep = diagonal_check_kernels(kernels);
    lastSolve.fresidT = 0.;
    lastSolve.fresidM = 0.;
    for (int j = 0; j <= last; j++) {
      lastSolve.curNode = j;
      memset(A, 0, blockBytes);  // A, B, C are adjacent
      evalf(j);
      if constexpr (Rows) bandRowHook(j);
      solver.fresid_norm();
      double *y = delta_c + j * n;
      int ok;
      if (j == 0) {
        ok = sweep->inv(n, B, B);
        if (ok > 0) {
          sweep->mulC(n, W, B, C);
          sweep->vec(n, y, B, F);
        }
      } else if (j < last) {
        double *Wprev = W + (j - 1) * nn;
        sweep->vecSubA(n, F, A, y - n);
        sweep->mulSubA(n, B, A, Wprev);
        ok = sweep->inv(n, B, B);
        if (ok > 0) {
          sweep->mulC(n, Wprev + nn, B, C);
          sweep->vec(n, y, B, F);
        }
      } else {
        sweep->mulSubA(n, B, A, W + (j - 1) * nn);
        sweep->vecSubA(n, F, A, y - n);
        ok = sweep->inv(n, B, B);
        if (ok > 0) sweep->vec(n, y, B, F);
      }
      if (ok < 0) {
        const bool atLast = j > 0 && j == last;
        if (j == 0)
          fputs("\tat node 0 in nl3bandv\n", stderr);
        else if (!atLast)
          fprintf(stderr, "\tat node %d in nl3bandv\n", j);
        else
          fprintf(stderr, "\tat the last node %d in nl3bandv\n", j);
        if (options.monitor != 0)
          fprintf(stderr, atLast ? " %d: (%g) %g %d %d\n" : " %d: (>=%g) >=%g %d %d\n",
                  lastSolve.NRiter, lastSolve.fresidT, lastSolve.fresidM, lastSolve.fresidMnode, lastSolve.fresidMeq);
        lastSolve.ConvCode = convInversionFailed;
        return lastSolve.ConvCode;
      }
    }
    for (int j = last - 1; j >= 0; j--)
      sweep->vecSub(n, delta_c + j * n, W + j * nn, delta_c + (j + 1) * n);

    update_with_bounds();
    solver.cresid_norm();
    if (options.monitor != 0)
      fprintf(stderr, "%2d: (%9.4e) %9.4e %3d %2d  (%9.4e) %9.4e %3d %2d\n", lastSolve.NRiter,
              lastSolve.fresidT, lastSolve.fresidM, lastSolve.fresidMnode, lastSolve.fresidMeq, lastSolve.cresidT, lastSolve.cresidM, lastSolve.cresidMnode,
              lastSolve.cresidMeq);

    if (!(std::fabs(lastSolve.fresidT) <= DBL_MAX) || !(std::fabs(lastSolve.cresidT) <= DBL_MAX)) {
      lastSolve.ConvCode = convNotFinite;
      return lastSolve.ConvCode;
    }
    if (lastSolve.cresidT < solver.CresidPREC || lastSolve.fresidT <= solver.FresidPREC) {
      lastSolve.ConvCode = convConverged;
      update_NRstats(tNow);
      return lastSolve.ConvCode;
    }
    // Stalled: the corrections no longer shrink by more than 0.01 %; or
    // the caller's iteration limit is reached.
    if ((k >= convStallIter && lastSolve.cresidT >= convStallRatio * lastSolve.prevCresidT) || k == options.iterLimit) {
      lastSolve.ConvCode = lastSolve.cresidT / solver.CresidPREC;
      if (lastSolve.ConvCode > 0.) update_NRstats(tNow);
      return lastSolve.ConvCode;
    }
    if (k >= 2) lastSolve.prevCresidT = lastSolve.cresidT;
  }
}

}  // namespace

SolveResult runband(double tNow, const BandOptions &options) {
  if (bandRowHook != nullptr)
    iterate<true>(tNow, options);
  else
    iterate<false>(tNow, options);
  return lastSolve;
}

void reset_solver() {
  freeNL3BANDV();
  solver = SolverRecord{};  // set_bounds receives the bound tables null
  lastSolve = SolveResult{};
  NRstats = NRstatsRecord{};
}
