// change_measure: the relative solution change cDiffM of a time step and
// the exclusion list that keeps equations out of it.
// The start-up sequence calls parse_exclusion_list once; the transient
// phase selects one of the four measures once and calls it per attempt.
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"

ChangeState changeState;
double (*changeMeasure)() = change_all;

namespace {

// D / magnitude; a magnitude of 0 means every value compared was 0, so the
// change D is 0 too and is returned as it is (no 0/0).
inline double relative(double d, double magnitude) {
  return magnitude > 0. ? d / magnitude : d;
}

}  // namespace

void select_change_measure() {
  if (changeState.Nexcl > 0)
    changeMeasure = monitor > 2 ? change_excl_report : change_excl;
  else
    changeMeasure = monitor > 2 ? change_all_report : change_all;
}

// All unknowns in storage order: one pass, no location.
double change_all() {
  const double *a = c, *b = c_o;
  double umax = 0., d = 0.;
  for (int i = 0; i < nUnknowns; i++) {
    double v = std::fabs(a[i]);
    if (v > umax) umax = v;
    double w = std::fabs(a[i] - b[i]);
    if (w > d) d = w;
  }
  changeState.cUmax = umax;
  return relative(d, umax > changeState.cAVmaxOld ? umax : changeState.cAVmaxOld);
}

// The same value, visited equation by equation so that the first place of
// the largest change (lowest equation, then lowest node) is reported.
double change_all_report() {
  double umax = 0., d = 0.;
  int at = 0;
  for (int e = 0; e < neqns; e++)
    for (int i = e; i < nUnknowns; i += neqns) {
      double v = std::fabs(c[i]);
      if (v > umax) umax = v;
      double w = std::fabs(c[i] - c_o[i]);
      if (w > d) {
        d = w;
        at = i;
      }
    }
  changeState.cUmax = umax;
  double r = relative(d, umax > changeState.cAVmaxOld ? umax : changeState.cAVmaxOld);
  fprintf(stderr,
          "cDiffM=%g in node %d, eq %d where c=%.8g, c_o=%.8g; |c|max=%.8g, "
          "|c_o|max=%.8g\n",
          r, at / neqns, at % neqns, at < nUnknowns ? c[at] : 0.,
          at < nUnknowns ? c_o[at] : 0., changeState.cUmax, changeState.cAVmaxOld);
  return r;
}

double change_excl() {
  const int nUsed = neqns - changeState.Nexcl;
  double umax = 0., d = 0.;
  for (int k = 0; k < nUsed; k++)
    for (int i = changeState.usedEq[k]; i < nUnknowns; i += neqns) {
      double v = std::fabs(c[i]);
      if (v > umax) umax = v;
      double w = std::fabs(c[i] - c_o[i]);
      if (w > d) d = w;
    }
  double emax = 0., de = 0.;
  for (int k = 0; k < changeState.Nexcl; k++)
    for (int i = changeState.exclEq[k]; i < nUnknowns; i += neqns) {
      double w = std::fabs(c[i] - c_o[i]);
      if (w > de) de = w;
      double v = std::fabs(c[i]);
      if (v > emax) emax = v;
    }
  changeState.cUmax = umax;
  changeState.cEmax = emax;
  changeState.cDiffMexcl = relative(de, emax > changeState.cAVmaxExOld ? emax : changeState.cAVmaxExOld);
  return relative(d, umax > changeState.cAVmaxOld ? umax : changeState.cAVmaxOld);
}

double change_excl_report() {
  const int nUsed = neqns - changeState.Nexcl;
  double umax = 0., d = 0.;
  int at = 0;
  for (int k = 0; k < nUsed; k++)
    for (int i = changeState.usedEq[k]; i < nUnknowns; i += neqns) {
      double v = std::fabs(c[i]);
      if (v > umax) umax = v;
      double w = std::fabs(c[i] - c_o[i]);
      if (w > d) {
        d = w;
        at = i;
      }
    }
  double emax = 0., de = 0.;
  int atE = 0;
  for (int k = 0; k < changeState.Nexcl; k++)
    for (int i = changeState.exclEq[k]; i < nUnknowns; i += neqns) {
      double w = std::fabs(c[i] - c_o[i]);
      if (w > de) {
        de = w;
        atE = i;
      }
      double v = std::fabs(c[i]);
      if (v > emax) emax = v;
    }
  changeState.cUmax = umax;
  changeState.cEmax = emax;
  changeState.cDiffMexcl = relative(de, emax > changeState.cAVmaxExOld ? emax : changeState.cAVmaxExOld);
  double r = relative(d, umax > changeState.cAVmaxOld ? umax : changeState.cAVmaxOld);
  bool any = nUnknowns > 0;
  fprintf(stderr,
          "cDiffM(used)=%g in node %d, eq %d where c=%.8g, c_o=%.8g; "
          "|cU|max=%.8g, |c_oU|max=%.8g\n",
          r, at / neqns, at % neqns, any ? c[at] : 0., any ? c_o[at] : 0.,
          changeState.cUmax, changeState.cAVmaxOld);
  fprintf(stderr,
          "cDiffMexcl=%g in node %d, eq %d where c=%.8g c_o=%.8g; "
          "|cE|max=%.8g, |c_oE|max=%.8g\n",
          changeState.cDiffMexcl, atE / neqns, atE % neqns, any ? c[atE] : 0.,
          any ? c_o[atE] : 0., changeState.cEmax, changeState.cAVmaxExOld);
  return r;
}

// ---- the exclusion list "#e:e1,e2,..." ----

namespace {

// Appends to msgBuf, truncating at its end.
void msg_append(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void msg_append(const char *fmt, ...) {
  size_t used = strlen(msgBuf);
  if (used + 1 >= sizeof msgBuf) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msgBuf + used, sizeof msgBuf - used, fmt, ap);
  va_end(ap);
}

// Reads a base-10 integer at p (no digits: 0, *end == p), clamped to int.
long read_int(const char *p, const char **end) {
  char *e;
  errno = 0;
  long v = strtol(p, &e, 10);
  *end = e;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return v;
}

// The error report at position p with k indices accepted so far.
void exclusion_error(const char *s, const char *p, int k) {
  msgBuf[0] = '\0';
  msg_append("  Illegal cDiffMfExcl=%s  :  neqns=%d; #e=%d; ", s, neqns, changeState.Nexcl);
  if (k > 0) msg_append("e%d=%d; ", k, changeState.exclEq[k - 1]);
  if (*p != '\0') {
    int v = atoi(p);
    if (v == 0 && *p != '+' && *p != '-' && *p != '0')
      msg_append("illegal char '%c'", *p);
    else
      msg_append("illegal value '%d'", v);
    msg_append(" at position %d\n", static_cast<int>(p - s) + 1);
  } else if (k == changeState.Nexcl) {
    msg_append("missing the end double quote\n");
  } else if (k == 0) {
    msg_append("missing excluded equation ind%s\n", changeState.Nexcl == 1 ? "ex" : "ices");
  } else {
    int more = changeState.Nexcl - k;
    msg_append("missing %d more excluded equation ind%s\n", more,
               more == 1 ? "ex" : "ices");
  }
  fputs("\n", stderr);
  fputs(msgBuf, stderr);
  if (statFile != nullptr) fputs(msgBuf, statFile);
  snprintf(msgBuf, sizeof msgBuf,
           "\tThe cDiffMfExcl list must have the form \"#e:e1,e2,...,e'#e'\",\n"
           "\twhere 0 < #e < neqns; 0 <= e1 < e2 < ... < neqns.\n");
  fputs(msgBuf, stderr);
  if (statFile != nullptr) {
    fputs(msgBuf, statFile);
    fputs("\n", statFile);
  }
  // The rejected list is not in force: nothing may read its indices (the
  // parameter record of the stopping run shows the text as typed).
  changeState.Nexcl = 0;
  free_ivector(&changeState.exclEq);
}

}  // namespace

int parse_exclusion_list() {
  const char *s = cDiffMfExcl;
  const char *p = s[0] == '"' ? s + 1 : s;
  const char *end;
  long n = read_int(p, &end);
  changeState.Nexcl = static_cast<int>(n);
  if (n < 1 || n > neqns - 1) {
    exclusion_error(s, p, 0);
    return 1;
  }
  p = end;
  if (*p != ':') {
    exclusion_error(s, p, 0);
    return 1;
  }
  p++;
  long v = read_int(p, &end);
  if (end == p || v < 0 || v >= neqns) {
    exclusion_error(s, p, 0);
    return 1;
  }
  changeState.exclEq = ivector(changeState.Nexcl);
  changeState.exclEq[0] = static_cast<int>(v);
  p = end;
  for (int k = 1; k < changeState.Nexcl; k++) {
    if (*p != ',') {
      exclusion_error(s, p, k);
      return 1;
    }
    p++;
    v = read_int(p, &end);
    if (v >= neqns || v <= changeState.exclEq[k - 1]) {
      exclusion_error(s, p, k);
      return 1;
    }
    changeState.exclEq[k] = static_cast<int>(v);
    p = end;
  }
  // What follows the last index (a closing quote, say) is not examined.
  changeState.usedEq = ivector(neqns - changeState.Nexcl);
  for (int e = 0, k = 0, u = 0; e < neqns; e++) {
    if (k < changeState.Nexcl && changeState.exclEq[k] == e)
      k++;
    else
      changeState.usedEq[u++] = e;
  }
  free_string(inputState.cDiffMfExclOwned, &cDiffMfExcl);
  fprintf(stderr, "Nexcl=%d\nUsed eq: ", changeState.Nexcl);
  for (int k = 0; k < neqns - changeState.Nexcl; k++) fprintf(stderr, " %d", changeState.usedEq[k]);
  fprintf(stderr, ":: %d\n", neqns - changeState.Nexcl);
  return 0;
}

void reset_change_measure() {
  free_ivector(&changeState.exclEq);
  free_ivector(&changeState.usedEq);
  changeState = ChangeState{};
  changeMeasure = change_all;
}
