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
int bandNeqns, bandNodes, bandN;
namespace nl3bandv {
double *F, *A, *B, *C, *delta_c, *W;
}
double *bandC;
double **lower_bounds, **upper_bounds;
int *bndCode;
double FresidPREC, CresidPREC;
double ConvCode = convNoCall;
double fresidT, fresidM, cresidT, cresidM;
int fresidMeq, fresidMnode, cresidMeq, cresidMnode;
double prevCresidT;
int runbandIterLimit;
int curNode;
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
  bandNeqns = neqns_;
  bandNodes = nodes_;
  const int nn = neqns_ * neqns_;
  const long long n = static_cast<long long>(neqns_) * nodes_;
  F = dvector(vector_count("dvector", neqns_ + 3LL * nn + n, "doubles"));
  bandN = static_cast<int>(n);
  A = F + neqns_;
  B = A + nn;
  C = B + nn;
  delta_c = C + nn;
  initLUFACV(neqns_);
  W = dvector(vector_count("dvector", nodes_ > 1 ? (nodes_ - 1LL) * nn : nn, "doubles"));
  bndCode = ivector(neqns_);
  init_bound_walks(neqns_);

  // Sums of |F| of a converged solution are a few rounding units per node.
  FresidPREC = nodes_ * TOL * 2e-16;
  CresidPREC = FresidPREC * TOLC * (neqns_ - changeState.Nexcl);
  if (NRmonitor != 0)
    fprintf(stderr, "TOL=%g, FresidPREC=%g, CresidPREC=%g = TOLC*FresidPREC*%s\n\n",
            TOL, FresidPREC, CresidPREC, changeState.Nexcl > 0 ? "(neqns-Nexcl)" : "neqns");
}

}  // namespace

void freeNL3BANDV() {
  free_dvector(&F);
  A = B = C = delta_c = nullptr;
  free_dvector(&W);
  free_ivector(&bndCode);
  free_bound_walks();
  held_release();
  bandNeqns = bandNodes = bandN = 0;
  freeLUFACV();
}

void initNL3BANDV(int neqns_, int nodes_, double *c_) {
  if (nodes_ < 1) {
    snprintf(msgBuf, MSGBUF_LEN, "Number of grid nodes must be positive!");
    exitTR(trSetupFailed.code, msgBuf);
  }
  // Same sizes: the storage and thresholds stay. Any other sizes: made anew
  // (a smaller grid must not leave runband sweeping the old size).
  if (bandNeqns == 0 || bandNodes == 0) {
    create_storage(neqns_, nodes_);
  } else if (bandNeqns != neqns_ || bandNodes != nodes_) {
    freeNL3BANDV();
    create_storage(neqns_, nodes_);
  }
  choose_norm_routines();
  kernels = lufacv_sweep(bandNeqns, diagonalAC);
  diagonal_check_arm();
  ConvCode = convNoCall;
  randomSeedFixed = 0;
  bandC = c_;
  NRstats.maxFresidT = NRstats.maxCresidT = 0.;
  NRstats.maxFresidM = NRstats.maxCresidM = 0.;

  inSetBounds = true;
  set_bounds(&lower_bounds, &upper_bounds, F, A, B, C);
  inSetBounds = false;
  for (int e = 0; e < bandNeqns; e++) bndCode[e] = decode_bound_code(e);
  for (int e = 0; e < bandNeqns; e++)
    if (bounds_inconsistent(e))
      bound_failure(kInconsistent, e);
  held_setup();
}

void set_eq_bound(int e, char kind, double *description) {
  // An equation the storage does not have is ignored: storing it would
  // write past the tables.
  if (e < 0 || e >= bandNeqns) return;
  double ***table = kind == 'l' ? &lower_bounds : kind == 'u' ? &upper_bounds : nullptr;
  if (table != nullptr) {
    if (*table == nullptr) {
      *table = pdvector(bandNeqns);
      for (int i = 0; i < bandNeqns; i++) (*table)[i] = nullptr;
    }
    (*table)[e] = description;
  }
  bndCode[e] = decode_bound_code(e);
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
double iterate(double tNow) {
  const int n = bandNeqns;
  const int nn = n * n;
  const int last = bandNodes - 1;
  const size_t blockBytes = 3 * static_cast<size_t>(nn) * sizeof(double);

  ConvCode = convRunning;
  for (int k = 1;; k++) {
    NRiter = k;
    sweep = diagonal_check_kernels(kernels);
    fresidT = 0.;
    fresidM = 0.;
    for (int j = 0; j <= last; j++) {
      curNode = j;
      memset(A, 0, blockBytes);  // A, B, C are adjacent
      evalf(j);
      if constexpr (Rows) bandRowHook(j);
      fresid_norm();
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
        if (NRmonitor != 0)
          fprintf(stderr, atLast ? " %d: (%g) %g %d %d\n" : " %d: (>=%g) >=%g %d %d\n",
                  NRiter, fresidT, fresidM, fresidMnode, fresidMeq);
        ConvCode = convInversionFailed;
        return ConvCode;
      }
    }
    for (int j = last - 1; j >= 0; j--)
      sweep->vecSub(n, delta_c + j * n, W + j * nn, delta_c + (j + 1) * n);

    update_with_bounds();
    cresid_norm();
    if (NRmonitor != 0)
      fprintf(stderr, "%2d: (%9.4e) %9.4e %3d %2d  (%9.4e) %9.4e %3d %2d\n", NRiter,
              fresidT, fresidM, fresidMnode, fresidMeq, cresidT, cresidM, cresidMnode,
              cresidMeq);

    if (!(std::fabs(fresidT) <= DBL_MAX) || !(std::fabs(cresidT) <= DBL_MAX)) {
      ConvCode = convNotFinite;
      return ConvCode;
    }
    if (cresidT < CresidPREC || fresidT <= FresidPREC) {
      ConvCode = convConverged;
      update_NRstats(tNow);
      return ConvCode;
    }
    // Stalled: the corrections no longer shrink by more than 0.01 %; or
    // the caller's iteration limit is reached.
    if ((k >= convStallIter && cresidT >= convStallRatio * prevCresidT) || k == runbandIterLimit) {
      ConvCode = cresidT / CresidPREC;
      if (ConvCode > 0.) update_NRstats(tNow);
      return ConvCode;
    }
    if (k >= 2) prevCresidT = cresidT;
  }
}

}  // namespace

double runband(double tNow) {
  return bandRowHook != nullptr ? iterate<true>(tNow) : iterate<false>(tNow);
}

void reset_solver() {
  freeNL3BANDV();
  bandC = nullptr;
  lower_bounds = upper_bounds = nullptr;  // set_bounds receives them null
  FresidPREC = CresidPREC = 0.;
  ConvCode = convNoCall;
  fresidT = fresidM = cresidT = cresidM = prevCresidT = 0.;
  fresidMeq = fresidMnode = cresidMeq = cresidMnode = 0;
  runbandIterLimit = 0;
  curNode = 0;
  NRstats = NRstatsRecord{};
  randomSeed = 0;
  randomSeedFixed = 0;
}
