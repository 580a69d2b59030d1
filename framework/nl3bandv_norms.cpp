// nl3bandv_norms: the residual and correction norms of runband in their
// four variants (with or without the location of the maxima, over all or
// only the included equations), chosen once by initNL3BANDV; the NRstats
// maxima; and the two reports pr_runband_state (driver) and pr_NRstats
// (the model's pr_profiles).
#include <cmath>

#include "dorvantic.h"
#include "nl3bandv.h"

void (*fresid_norm)();
void (*cresid_norm)();

namespace {

// Included equations as chosen at set-up (usedEq, ascending).
int nUsed;
const int *usedList;

// ---- residual routines: node curNode's |F| added to fresidT ----
void fresid_all_located() {
  double s = fresidT;
  for (int e = 0; e < bandNeqns; e++) {
    const double a = std::fabs(F[e]);
    s += a;
    if (a > fresidM) {
      fresidM = a;
      fresidMeq = e;
      fresidMnode = curNode;
    }
  }
  fresidT = s;
}

void fresid_all_sum() {
  double s = fresidT;
  for (int e = 0; e < bandNeqns; e++) s += std::fabs(F[e]);
  fresidT = s;
}

void fresid_used_located() {
  double s = fresidT;
  for (int m = 0; m < nUsed; m++) {
    const int e = usedList[m];
    const double a = std::fabs(F[e]);
    s += a;
    if (a > fresidM) {
      fresidM = a;
      fresidMeq = e;
      fresidMnode = curNode;
    }
  }
  fresidT = s;
}

void fresid_used_sum() {
  double s = fresidT;
  for (int m = 0; m < nUsed; m++) s += std::fabs(F[usedList[m]]);
  fresidT = s;
}

// ---- correction routines: cresidT, cresidM afresh from delta_c ----
// Equation by equation over its nodes; the location stays as it was when
// no correction is greater than 0.
void cresid_located(const int *eqs, int count) {
  const int n = bandNeqns;
  double s = 0., mx = 0.;
  int me = -1, mj = 0;
  for (int m = 0; m < count; m++) {
    const int e = eqs != nullptr ? eqs[m] : m;
    const double *d = delta_c + e;
    for (int j = 0; j < bandNodes; j++, d += n) {
      const double a = std::fabs(*d);
      s += a;
      if (a > mx) {
        mx = a;
        me = e;
        mj = j;
      }
    }
  }
  cresidT = s;
  cresidM = mx;
  if (me >= 0) {
    cresidMeq = me;
    cresidMnode = mj;
  }
}

void cresid_all_located() { cresid_located(nullptr, bandNeqns); }
void cresid_used_located() { cresid_located(usedList, nUsed); }

// All values in storage order.
void cresid_all_max() {
  double s = 0., mx = 0.;
  for (int i = 0; i < bandN; i++) {
    const double a = std::fabs(delta_c[i]);
    s += a;
    if (a > mx) mx = a;
  }
  cresidT = s;
  cresidM = mx;
}

void cresid_used_max() {
  const int n = bandNeqns;
  double s = 0., mx = 0.;
  for (int m = 0; m < nUsed; m++) {
    const double *d = delta_c + usedList[m];
    for (int j = 0; j < bandNodes; j++, d += n) {
      const double a = std::fabs(*d);
      s += a;
      if (a > mx) mx = a;
    }
  }
  cresidT = s;
  cresidM = mx;
}

// " at t = %e" when the transient phase runs.
void at_t(FILE *out, double when) {
  if (stepControl.timeStepping != 0) fprintf(out, " at t = %e", when);
}

}  // namespace

void choose_norm_routines() {
  if (changeState.Nexcl > 0) {
    nUsed = bandNeqns - changeState.Nexcl;
    usedList = changeState.usedEq;
    fresid_norm = NRmonitor != 0 ? fresid_used_located : fresid_used_sum;
    cresid_norm = NRmonitor != 0 ? cresid_used_located : cresid_used_max;
  } else {
    nUsed = bandNeqns;
    usedList = nullptr;
    fresid_norm = NRmonitor != 0 ? fresid_all_located : fresid_all_sum;
    cresid_norm = NRmonitor != 0 ? cresid_all_located : cresid_all_max;
  }
}

void update_NRstats(double tNow) {
  NRstatsRecord &s = NRstats;
  if (NRmonitor != 0) {
    if (cresidM > s.maxCresidM) {
      s.maxCresidM = cresidM;
      s.maxCresidMeq = cresidMeq;
      s.maxCresidMnode = cresidMnode;
      s.maxCresidMt = tNow;
    }
    if (fresidM > s.maxFresidM) {
      s.maxFresidM = fresidM;
      s.maxFresidMeq = fresidMeq;
      s.maxFresidMnode = fresidMnode;
      s.maxFresidMt = tNow;
    }
  } else if (cresidM > s.maxCresidM) {
    s.maxCresidM = cresidM;
    s.maxCresidMt = tNow;
  }
  if (cresidT > s.maxCresidT) {
    s.maxCresidT = cresidT;
    s.maxCresidTt = tNow;
  }
  if (fresidT > s.maxFresidT) {
    s.maxFresidT = fresidT;
    s.maxFresidTt = tNow;
  }
}

void pr_runband_state(FILE *out, char mark) {
  if (ConvCode == convNoCall) {
    fprintf(out, "%c No call to runband() made yet\n", mark);
  } else if (ConvCode == convInversionFailed) {
    fprintf(out, "%c matinvNMC() [lufac()] failed on last call to runband()\n", mark);
  } else {
    if (NRmonitor != 0) {
      fprintf(out, "%c Last fresidM = %g in eq. # %d at node # %d;\n", mark, fresidM,
              fresidMeq, fresidMnode);
      fprintf(out, "%c cresidM = %g (|delta_c|) in eq. # %d at node # %d;\n", mark,
              cresidM, cresidMeq, cresidMnode);
    }
    fprintf(out, "%c fresidT = (sum of |F|) = %g; cresidT = (sum of |delta_c|) = %g\n",
            mark, fresidT, cresidT);
  }
  fflush(out);
}

void pr_NRstats(FILE *out, char mark) {
  NRstatsRecord &s = NRstats;
  if (NRmonitor != 0) {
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
  const char *word = stepControl.timeStepping != 0 ? "Max a" : "A";
  fprintf(out, "%c %sverage converged NR change in c per node and equation was %e", mark,
          word, s.maxCresidT / bandN);
  at_t(out, s.maxCresidTt);
  fprintf(out, "\n%c %sverage residual |F| per node and equation was %e", mark, word,
          s.maxFresidT / bandN);
  at_t(out, s.maxFresidTt);
  fprintf(out, "\n%c\n", mark);
  fflush(out);
  s.maxFresidT = 0.;
  s.maxCresidT = 0.;
}
