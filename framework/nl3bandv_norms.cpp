// nl3bandv_norms: the residual and correction norms of runband in their
// four variants (with or without the location of the maxima, over all or
// only the included equations), chosen once by initNL3BANDV; the NRstats
// maxima; and the two reports pr_runband_state (driver) and pr_NRstats
// (the model's pr_profiles).
#include <cmath>

#include "dorvantic.h"
#include "nl3bandv.h"


namespace {

// Included equations as chosen at set-up (usedEq, ascending).
int nUsed;
// Null when no equation is excluded; only the _used_ routines read it, and choose_norm_routines
// installs those only together with a list. It borrows changeState.usedEq, so that array must stay
// allocated and unchanged while the routines are in use.
const int *usedList;

// ---- residual routines: node curNode's |F| added to fresidT ----
void fresid_all_located() {
  // The sum resumes from what earlier nodes left in fresidT, and fresidM likewise carries over
  // between nodes. Nothing here clears either, so both must be reset before the first node of a
  // new sweep.
  double s = lastSolve.fresidT;
  for (int e = 0; e < solver.bandNeqns; e++) {
    const double a = std::fabs(F[e]);
    s += a;
    // Strictly greater: on a tie the first equation and node found keep the location. A NaN fails
    // the comparison and so never becomes the maximum, but it does turn the sum into NaN.
    if (a > lastSolve.fresidM) {
      lastSolve.fresidM = a;
      lastSolve.fresidMeq = e;
      lastSolve.fresidMnode = lastSolve.curNode;
    }
  }
  lastSolve.fresidT = s;
}

// Leaves fresidM and its location untouched, so they carry no information about this sweep when
// this variant is installed.
void fresid_all_sum() {
  double s = lastSolve.fresidT;
  for (int e = 0; e < solver.bandNeqns; e++) s += std::fabs(F[e]);
  lastSolve.fresidT = s;
}

void fresid_used_located() {
  double s = lastSolve.fresidT;
  for (int m = 0; m < nUsed; m++) {
    // m counts places in the packed list, e is the real equation number. With usedEq = {0, 2}, m =
    // 1 reads F[2], and 2 is what gets recorded as the location.
    const int e = usedList[m];
    const double a = std::fabs(F[e]);
    s += a;
    if (a > lastSolve.fresidM) {
      lastSolve.fresidM = a;
      lastSolve.fresidMeq = e;
      lastSolve.fresidMnode = lastSolve.curNode;
    }
  }
  lastSolve.fresidT = s;
}

void fresid_used_sum() {
  double s = lastSolve.fresidT;
  for (int m = 0; m < nUsed; m++) s += std::fabs(F[usedList[m]]);
  lastSolve.fresidT = s;
}

// ---- correction routines: cresidT, cresidM afresh from delta_c ----
// Equation by equation over its nodes; the location stays as it was when
// no correction is greater than 0.
void cresid_located(const int *eqs, int count) {
  const int n = solver.bandNeqns;
  double s = 0., mx = 0.;
  int me = -1, mj = 0;
  for (int m = 0; m < count; m++) {
    const int e = eqs != nullptr ? eqs[m] : m;
    // delta_c holds bandNeqns values per node, one node after another. With n = 3 and e = 1 the
    // loop visits entries 1, 4, 7 and so on, one per node.
    const double *d = delta_c + e;
    for (int j = 0; j < solver.bandNodes; j++, d += n) {
      const double a = std::fabs(*d);
      s += a;
      if (a > mx) {
        mx = a;
        me = e;
        mj = j;
      }
    }
  }
  lastSolve.cresidT = s;
  lastSolve.cresidM = mx;
  if (me >= 0) {
    lastSolve.cresidMeq = me;
    lastSolve.cresidMnode = mj;
  }
}

void cresid_all_located() { cresid_located(nullptr, solver.bandNeqns); }
void cresid_used_located() { cresid_located(usedList, nUsed); }

// All values in storage order.
void cresid_all_max() {
  // Adds node by node where cresid_all_located adds equation by equation, so rounding can make the
  // two sums differ in their last digits.
  double s = 0., mx = 0.;
  for (int i = 0; i < solver.bandN; i++) {
    const double a = std::fabs(delta_c[i]);
    s += a;
    if (a > mx) mx = a;
  }
  lastSolve.cresidT = s;
  lastSolve.cresidM = mx;
}

void cresid_used_max() {
  const int n = solver.bandNeqns;
  double s = 0., mx = 0.;
  for (int m = 0; m < nUsed; m++) {
    const double *d = delta_c + usedList[m];
    for (int j = 0; j < solver.bandNodes; j++, d += n) {
      const double a = std::fabs(*d);
      s += a;
      if (a > mx) mx = a;
    }
  }
  lastSolve.cresidT = s;
  lastSolve.cresidM = mx;
}

// " at t = %e" when the transient phase runs.
void at_t(FILE *out, double when) {
  if (stepControl.timeStepping != 0) fprintf(out, " at t = %e", when);
}

}  // namespace

// Must run after Nexcl, usedEq and NRmonitor have their values, and again if one of them changes,
// since the choice is not re-examined at each call.
void choose_norm_routines() {
  if (changeState.Nexcl > 0) {
    // With 5 equations and 2 excluded, the _used_ loops run over 3 list entries.
    nUsed = solver.bandNeqns - changeState.Nexcl;
    usedList = changeState.usedEq;
    solver.fresid_norm = solver.NRmonitor != 0 ? fresid_used_located : fresid_used_sum;
    solver.cresid_norm = solver.NRmonitor != 0 ? cresid_used_located : cresid_used_max;
  } else {
    nUsed = solver.bandNeqns;
    usedList = nullptr;
    solver.fresid_norm = solver.NRmonitor != 0 ? fresid_all_located : fresid_all_sum;
    solver.cresid_norm = solver.NRmonitor != 0 ? cresid_all_located : cresid_all_max;
  }
}

void update_NRstats(double tNow) {
  NRstatsRecord &s = NRstats;
  if (solver.NRmonitor != 0) {
    // A later value that only equals the maximum changes nothing, so the time kept is that of its
    // first occurrence.
    if (lastSolve.cresidM > s.maxCresidM) {
      s.maxCresidM = lastSolve.cresidM;
      s.maxCresidMeq = lastSolve.cresidMeq;
      s.maxCresidMnode = lastSolve.cresidMnode;
      s.maxCresidMt = tNow;
    }
    if (lastSolve.fresidM > s.maxFresidM) {
      s.maxFresidM = lastSolve.fresidM;
      s.maxFresidMeq = lastSolve.fresidMeq;
      s.maxFresidMnode = lastSolve.fresidMnode;
      s.maxFresidMt = tNow;
    }
  } else if (lastSolve.cresidM > s.maxCresidM) {
    // Without NRmonitor the installed residual routine finds no maximum, so only the correction's
    // value and time are kept here, without a location.
    s.maxCresidM = lastSolve.cresidM;
    s.maxCresidMt = tNow;
  }
  if (lastSolve.cresidT > s.maxCresidT) {
    s.maxCresidT = lastSolve.cresidT;
    s.maxCresidTt = tNow;
  }
  if (lastSolve.fresidT > s.maxFresidT) {
    s.maxFresidT = lastSolve.fresidT;
    s.maxFresidTt = tNow;
  }
}

void pr_runband_state(FILE *out, char mark) {
  if (lastSolve.ConvCode == convNoCall) {
    fprintf(out, "%c No call to runband() made yet\n", mark);
  } else if (lastSolve.ConvCode == convInversionFailed) {
    fprintf(out, "%c matinvNMC() [lufac()] failed on last call to runband()\n", mark);
  } else {
    // Equation and node numbers are set only by the located routines, which are installed only
    // under NRmonitor; the two sums exist in either case.
    if (solver.NRmonitor != 0) {
      fprintf(out, "%c Last fresidM = %g in eq. # %d at node # %d;\n", mark, lastSolve.fresidM,
              lastSolve.fresidMeq, lastSolve.fresidMnode);
      fprintf(out, "%c cresidM = %g (|delta_c|) in eq. # %d at node # %d;\n", mark,
              lastSolve.cresidM, lastSolve.cresidMeq, lastSolve.cresidMnode);
    }
    fprintf(out, "%c fresidT = (sum of |F|) = %g; cresidT = (sum of |delta_c|) = %g\n",
            mark, lastSolve.fresidT, lastSolve.cresidT);
  }
  fflush(out);
}

// Printing also restarts the statistics: the maxima go back to 0, so each report covers the time
// since the previous one. Equations, nodes and times are not cleared; they hold until a greater
// value replaces them.
void pr_NRstats(FILE *out, char mark) {
  NRstatsRecord &s = NRstats;
  if (solver.NRmonitor != 0) {
    fprintf(out, "%c Max converged NR change in c, %e, was in eq. # %d at node # %d", mark,
            s.maxCresidM, s.maxCresidMeq, s.maxCresidMnode);
    at_t(out, s.maxCresidMt);
    fprintf(out, "\n%c Max residual |F|, %e, was in eq. # %d at node # %d", mark,
            s.maxFresidM, s.maxFresidMeq, s.maxFresidMnode);
    at_t(out, s.maxFresidMt);
    fputc('\n', out);
    s.maxFresidM = 0.;
  } else {
    fprintf(out, "%c Max converged NR change in a c[node][eq] was %e", mark, s.maxCresidM);
    at_t(out, s.maxCresidMt);
    fputc('\n', out);
  }
  s.maxCresidM = 0.;
  // The format supplies the rest of the word: "Max a" + "verage" gives "Max average" in the
  // transient phase, "A" + "verage" gives "Average" in the steady one.
  const char *word = stepControl.timeStepping != 0 ? "Max a" : "A";
  // The largest sum becomes a mean per unknown: a maxCresidT of 6e-3 with bandN = 300 prints 2e-5.
  fprintf(out, "%c %sverage converged NR change in c per node and equation was %e", mark,
          word, s.maxCresidT / solver.bandN);
  at_t(out, s.maxCresidTt);
  fprintf(out, "\n%c %sverage residual |F| per node and equation was %e", mark, word,
          s.maxFresidT / solver.bandN);
  at_t(out, s.maxFresidTt);
  fprintf(out, "\n%c\n", mark);
  fflush(out);
  // Cleared only now because both sums were still needed for the averages above.
  s.maxFresidT = 0.;
  s.maxCresidT = 0.;
}
