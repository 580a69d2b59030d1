// InOut_points: the allowed-change points cDifMxP1, cDifMxP2, ... (input
// and storage of the point table) and prepare_cDifMxf, which turns the
// control parameters of cDifMxf into the sign, span, coefficients and the
// point table in elapsed time, and tStart_moved, which prepares them again
// for a restart reader that moved tStart. Called by the reader and the
// model's read_profiles; the transient phase evaluates cDifMxf from what
// is prepared here.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InOut.h"
#include "dorvantic.h"

RunFrame runFrame;
AllowedChange allowedChange;

namespace {

double turnedTStart, turnedSign = 1.;  // frame of the elapsed point times
bool tableCompleted;                   // the record added the final entry

void report(void) {
  size_t n = strlen(msgBuf);
  if (n + 1 < sizeof msgBuf) {
    msgBuf[n] = '\n';
    msgBuf[n + 1] = '\0';
  }
  report_input_error(msgBuf);
}

// Parses "time,value": value must reach the end of the text, and both must
// be finite numbers (a NaN value made the allowed change NaN).
bool parse_point(const char *text, double *time, double *value) {
  char *end;
  *time = strtod(text, &end);
  if (end == text || *end != ',') return false;
  const char *v = end + 1;
  *value = strtod(v, &end);
  return end != v && *end == '\0' && *value != 0. && std::isfinite(*time) &&
         std::isfinite(*value);
}

}  // namespace

void input_cDifMxP(int hasValue, const char *name, const char *value, int cmntSeen,
                   int equalsSeen, int *errorFlag) {
  long i = strtol(name + 7, nullptr, 10);
  double time = 0., val = 0.;
  bool legal = hasValue && i > 0 && i <= cDifMxPMaxIndex && parse_point(value, &time, &val);
  // The table is sized from cDifMxMode when it is made or enlarged.
  bool sized = allowedChange.cDifMxSlots == 0 || i >= allowedChange.cDifMxSlots - 1;
  if (sized && cDifMxMode > cDifMxPMaxIndex + 2) legal = false;
  if (!legal) {
    snprintf(msgBuf, sizeof msgBuf, "  Illegal input line \"%s%s%s%s%s\" ignored.\n",
             cmntSeen ? "# " : "", name, equalsSeen ? " =" : "", hasValue ? " " : "",
             hasValue ? value : "");
    if (cmntSeen) msgBuf[strlen("  Illegal input line \"")] = CmntC;
    report_input_error(msgBuf);
    *errorFlag = 1;
    return;
  }
  int idx = static_cast<int>(i);
  if (allowedChange.cDifMxSlots == 0) {
    allowedChange.cDifMxSlots = idx + 2 > cDifMxMode ? idx + 2 : cDifMxMode;
    allowedChange.cDifMxTime = dvector(allowedChange.cDifMxSlots);
    allowedChange.cDifMxValue = dvector(allowedChange.cDifMxSlots);
    for (int k = 1; k <= allowedChange.cDifMxSlots - 2; k++) allowedChange.cDifMxValue[k] = -1.;
  } else if (idx >= allowedChange.cDifMxSlots - 1) {
    int n = idx + 2 > cDifMxMode ? idx + 2 : cDifMxMode;
    allowedChange.cDifMxTime = rdvector(allowedChange.cDifMxTime, n);
    allowedChange.cDifMxValue = rdvector(allowedChange.cDifMxValue, n);
    for (int k = allowedChange.cDifMxSlots - 1; k <= n - 2; k++) allowedChange.cDifMxValue[k] = -1.;
    allowedChange.cDifMxSlots = n;
  }
  allowedChange.cDifMxTime[idx] = time;
  allowedChange.cDifMxValue[idx] = val;
}

void tStart_moved() {
  if (prepare_cDifMxf() != 0) exitTR(trIllegalInput);
}

int prepare_cDifMxf() {
  if (steady == 1) return 0;
  int bad = 0;
  runFrame.direction = tStart < tEnd ? 1. : -1.;
  runFrame.span = (tEnd - tStart) * runFrame.direction;
  if (steady % 2 != 0 || strict < 0) return 0;
  int M = cDifMxMode;
  if (M == 1 || M == 2) {
    if (M == 1) {
      allowedChange.cDifMxSlope = (cDifMxEnd - cDifMxInit) / (runFrame.span - tStepInit);
      allowedChange.cDifMxCoef = cDifMxInit - tStepInit * allowedChange.cDifMxSlope;
    } else {
      allowedChange.cDifMxSlope = log(cDifMxEnd / cDifMxInit) / log(runFrame.span / tStepInit);
      allowedChange.cDifMxCoef = cDifMxInit / pow(tStepInit, allowedChange.cDifMxSlope);
    }
    // The line runs from (tStepInit, cDifMxInit) to (tEnd, cDifMxEnd): with
    // the first point at or past the end it has no slope (or the wrong
    // one), and the allowed change would send the steps backwards.
    if (!(tStepInit < runFrame.span)) {
      snprintf(msgBuf, sizeof msgBuf, "  tStart%ctStepInit and tEnd are out of order.",
               tEnd > tStart ? '+' : '-');
      report();
      bad = 1;
    }
  } else if (M > 2) {
    bool completed = tableCompleted;
    if (completed) {  // prepared again (a restart moved tStart)
      allowedChange.cDifMxSlots = M;
      tableCompleted = false;
    }
    if (allowedChange.cDifMxSlots < M) {
      snprintf(msgBuf, sizeof msgBuf, "  Input for cDifMxMode=%d is not complete.", M);
      report();
      return 1;
    }
    // Points turned by an earlier preparation go back to absolute times.
    for (int i = 1; i <= allowedChange.cDifMxNrel; i++) allowedChange.cDifMxTime[i] = turnedTStart + turnedSign * allowedChange.cDifMxTime[i];
    allowedChange.cDifMxNrel = 0;
    turnedTStart = tStart;
    turnedSign = runFrame.direction;
    allowedChange.cDifMxTime[0] = tStepInit;
    allowedChange.cDifMxValue[0] = cDifMxInit;
    for (int i = 1; i <= M - 2; i++) {
      if (allowedChange.cDifMxValue[i] == -1.) {
        snprintf(msgBuf, sizeof msgBuf, "  Input for cDifMxP%d is missing.", i);
        report();
        bad = 1;
      } else {
        allowedChange.cDifMxTime[i] = (allowedChange.cDifMxTime[i] - tStart) * runFrame.direction;
        allowedChange.cDifMxNrel = i;
      }
      if (i == 1) {
        if (allowedChange.cDifMxValue[1] > 0. && allowedChange.cDifMxTime[0] >= allowedChange.cDifMxTime[1]) {
          snprintf(msgBuf, sizeof msgBuf,
                   "  tStart%ctStepInit and the time for cDifMxP1 are out of order.",
                   tEnd > tStart ? '+' : '-');
          report();
          bad = 1;
        }
      } else if (allowedChange.cDifMxValue[i - 1] != -1. && allowedChange.cDifMxValue[i] != -1. && allowedChange.cDifMxTime[i - 1] > 0. &&
                 allowedChange.cDifMxValue[i] > 0. && allowedChange.cDifMxTime[i - 1] >= allowedChange.cDifMxTime[i]) {
        snprintf(msgBuf, sizeof msgBuf, "  Times for cDifMxP%d and cDifMxP%d are out of order.",
                 i - 1, i);
        report();
        bad = 1;
      }
    }
    if (M - 2 >= 1 && allowedChange.cDifMxValue[M - 2] != -1. && allowedChange.cDifMxTime[M - 2] > 0. &&
        allowedChange.cDifMxTime[M - 2] >= runFrame.span) {
      snprintf(msgBuf, sizeof msgBuf, "  Time for cDifMxP%d and tEnd are out of order.", M - 2);
      report();
      bad = 1;
    }
    if (completed) {
      allowedChange.cDifMxTime[M - 1] = runFrame.span;
      allowedChange.cDifMxValue[M - 1] = cDifMxEnd;
      allowedChange.cDifMxSlots = M - 2;
      tableCompleted = true;
    }
  }
  return bad;
}

// The record's description completes the table; it tells us here.
void mark_cDifMxP_completed() { tableCompleted = true; }

void reset_cDifMxP() {
  free_dvector(&allowedChange.cDifMxTime);
  free_dvector(&allowedChange.cDifMxValue);
  allowedChange = AllowedChange{};
  turnedTStart = 0.;
  turnedSign = 1.;
  tableCompleted = false;
}
