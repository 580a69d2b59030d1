// demo1_output: what the demonstration model writes. pr_profiles puts the
// concentration profiles (mol/dm^3) into the current profiles file;
// init_Other, update_Other and pr_Other keep and write the corrosion
// current density iCorr (microA/m^2), the corrosion potential ECorr (V)
// and the charge passed, Int_icorr = Int(iCorr dt) (C/m^2), in the .tdep
// file; the steady-state values go into the profiles file. A restarted run
// continues Int_icorr from the .tdep file of the earlier run.
// Called by the framework's phases through the model hooks.
#include "demo1_output.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "demo1_model.h"

int tdepRestart;
double restartLastStep;
int initOtherCalls;
int transientOutput;
double IntSum, iCorrPrev;
double IntIcorrQ;

void icorr_rate(const double *cc, double *dQdt) {
  const double keptI = iCorr, keptC1 = c1Surf;
  calc_iCorr(cc[U_O2], cc[U_CUI]);
  dQdt[0] = iCorr;
  iCorr = keptI;
  c1Surf = keptC1;
}

namespace {

// The model's line buffer: a line and its line end must fit in 119
// characters.
char lineBuf[MAXLETT];


void tdep_line(double time) {
  double e = ECorr();
  fprintf(tdepFile, frmt, time / SEC_PER_YEAR);
  fprintf(tdepFile, frmt, iCorr * 1e6);
  fprintf(tdepFile, frmt, e);
  fprintf(tdepFile, frmt, IntSum / 2.);
  fputc('\n', tdepFile);
}

// ---- continuing Int_icorr from an earlier run's .tdep file ----

struct TdepLine {
  double seconds;  // the time column (years) in seconds
  double icorr;    // microA/m^2
  double intIcorr; // C/m^2
};

char *tdepName;  // the earlier .tdep file while continue_tdep reads it

[[noreturn]] void time_not_found(FILE *in) {
  fclose(in);
  snprintf(msgBuf, MSGBUF_LEN, "Time %.12g not found in %s", tStart, tdepName);
  free_string(1, &tdepName);
  exitTR(15, msgBuf);
}

// Reads the next line into lineBuf; false at the end of the file. A line
// that does not fit the buffer, or a failed read, ends the run.
bool next_line(FILE *in) {
  if (fgets(lineBuf, MAXLETT, in) == nullptr) {
    if (ferror(in)) read_failed(in, tdepName);
    return false;
  }
  if (strchr(lineBuf, '\n') == nullptr && strlen(lineBuf) == MAXLETT - 1) line_too_long(in);
  return true;
}

// A data line: an optional leading word (when the line does not start with
// a space), then time (years), icorr, Ecorr and Int_icorr.
bool parse_data(TdepLine *d) {
  const char *p = lineBuf;
  if (*p != ' ')
    while (*p != '\0' && *p != ' ') p++;
  while (*p == ' ') p++;
  double years, icorr, ecorr, intIcorr;
  if (sscanf(p, "%le %le %le %le", &years, &icorr, &ecorr, &intIcorr) != 4) return false;
  d->seconds = years * SEC_PER_YEAR;
  d->icorr = icorr;
  d->intIcorr = intIcorr;
  return true;
}

// The line the continuation starts from must hold a finite time, current
// and integral (an earlier run gone wrong, an edited file): carried on,
// every Int_icorr of the new run was NaN.
bool usable(const TdepLine &d) {
  return std::isfinite(d.seconds) && std::isfinite(d.icorr) && std::isfinite(d.intIcorr);
}

// The earlier file is init_from_file without its trailing ".<digits>",
// plus ".tdep". Sets tIntStart from its header and iCorr and IntSum from
// the data line nearest to tStart (the earlier line on a tie).
// A run that ended (interrupted) right after an output between profile
// times left as its last line the one for the middle of its last step, not
// the one for tStart; the rest of that step is then added as pr_Other(0)
// would have added it, with iCorr of the profiles read.
void continue_tdep() {
  const double iCorrAtStart = iCorr;  // from the profiles read (init_Other)
  size_t len = strlen(init_from_file), k = len;
  while (k > 0 && isdigit(static_cast<unsigned char>(init_from_file[k - 1]))) k--;
  if (k > 0 && init_from_file[k - 1] == '.') len = k - 1;
  char *name = makestr(static_cast<int>(len + 5));
  memcpy(name, init_from_file, len);
  memcpy(name + len, ".tdep", 6);
  FILE *in = fopen(name, "r");
  if (in == nullptr) {
    if (len > 93) {
      free_string(1, &name);
      exitTR(98, "MAXLETT needs to be increased!");
    }
    snprintf(lineBuf, MAXLETT, "Failed to open file: %s", name);
    free_string(1, &name);
    exitTR(99, lineBuf);
  }
  tdepName = name;  // for the messages of the reading below

  // Header: the line "<CmntC> Int_icorr is Int(icorr dt) from <t> ..."
  // names the start of the integral; three lines later the data begin.
  // A file that ends before its first data line has no time to offer.
  if (!next_line(in)) time_not_found(in);
  char cc = lineBuf[0];
  while (lineBuf[0] == cc) {
    double from;
    if (strlen(lineBuf) > 2 && lineBuf[2] == 'I' &&
        sscanf(lineBuf + 2, "Int_icorr is Int(icorr dt) from %le", &from) == 1) {
      tIntStart = from;
      break;
    }
    if (!next_line(in)) break;
  }
  for (int i = 0; i < 4; i++)
    if (!next_line(in)) time_not_found(in);

  // The line written for tStart itself holds it rounded to frmt's digits
  // (in years), which may fall just before or after tStart: that time
  // counts as tStart, so a run continued from its last profiles file finds
  // the line its predecessor wrote last.
  char printed[64];
  snprintf(printed, sizeof printed, frmt, tStart / SEC_PER_YEAR);
  const double tStartWritten = strtod(printed, nullptr) * SEC_PER_YEAR;
  auto at_or_after = [tStartWritten](double s) { return s >= tStart || s == tStartWritten; };

  TdepLine cand, d;
  if (!parse_data(&cand) || (cand.seconds > tStart && cand.seconds != tStartWritten))
    time_not_found(in);
  const TdepLine *chosen = &cand;
  if (!at_or_after(cand.seconds)) {
    for (;;) {
      if (!next_line(in)) {
        // Within the last step (plus the digits the times are written to)?
        const double gap = tStart - cand.seconds;
        if (gap > restartLastStep * (1. + 1e-6) + 1e-7 * std::fabs(tStart) || !usable(cand))
          time_not_found(in);
        fclose(in);
        free_string(1, &tdepName);
        iCorr = iCorrAtStart;
        IntSum = 2. * cand.intIcorr + (cand.icorr * 1e-6 + iCorr) * gap;
        fprintf(stderr, "Time %.12g sec from %s used to initialize iCorr and iCorrInt2\n",
                cand.seconds, init_from_file);
        fprintf(stderr, "Int_icorr continued from there to %.12g sec with the profiles read\n",
                tStart);
        return;
      }
      if (!parse_data(&d)) time_not_found(in);
      if (!at_or_after(d.seconds)) {
        cand = d;
        continue;
      }
      // (A line before whose time is not a number is no nearer.)
      if (!(std::fabs(tStart - cand.seconds) <= std::fabs(d.seconds - tStart))) chosen = &d;
      break;
    }
  }
  if (!usable(*chosen)) time_not_found(in);
  fclose(in);
  free_string(1, &tdepName);
  iCorr = chosen->icorr * 1e-6;
  IntSum = 2. * chosen->intIcorr;
  fprintf(stderr, "Time %.12g sec from %s used to initialize iCorr and iCorrInt2\n",
          chosen->seconds, init_from_file);
}

// What the .tdep lines and the steady line report must be numbers: an
// infinite ECorr (a parameter of 1e308, say) is no result. Checked after
// every accepted level, where exitTR may be called; its pending output
// still writes the level, so the file shows the value named.
void end_unless_finite() {
  const double e = ECorr();
  const char *name = nullptr, *unit = "";
  double v = 0.;
  if (!std::isfinite(iCorr)) {
    name = "iCorr", unit = " microA/m^2", v = iCorr * 1e6;
  } else if (!std::isfinite(e)) {
    name = "ECorr", unit = " V", v = e;
  } else if (!steadyPhase && !std::isfinite(IntSum)) {
    name = "Int_icorr", unit = " C/m^2", v = IntSum / 2.;
  }
  if (name == nullptr) return;
  snprintf(msgBuf, MSGBUF_LEN, "%s = %g%s is not finite at t = %.12g %s; check the parameters",
           name, v, unit, t, timeUnit);
  exitTR(DEMO1_NOT_FINITE, msgBuf);
}

}  // namespace

double ECorr() {
  double a = iCorr + Gamma * A2 * c1Surf;
  double arg = A4 * a;
  if (std::isnan(arg)) return arg;  // no stand-in for what is no number
  if (!(arg > 0.)) return ECORR_MINUS_INFINITY;
  return A3 + Rgas * Tabs / Farad * log(arg);
}

void pr_profiles(int n) {
  if (n == 0 && !transientOutput) {
    fprintf(profFile, "%c\n", CmntC);
  } else if (steadyPhase) {
    fprintf(profFile, "%c\t\tSteady State results\n%c\n", CmntC, CmntC);
    fprintf(profFile, "%c No. of iterations done = %d\n", CmntC, n);
  } else {
    fprintf(profFile, "%c Transient results for t = %.10e sec = %e years\n", CmntC, t,
            t / SEC_PER_YEAR);
    fprintf(profFile, "%c Last tStep = %e sec = %.10e years\n", CmntC, lastTStep,
            lastTStep / SEC_PER_YEAR);
    fprintf(profFile,
            "%c Max. # of NR iterations done since the previous profile printout = %d\n",
            CmntC, n);
  }
  if (n != 0 || transientOutput) pr_NRstats(profFile, CmntC);
  fprintf(profFile, "%c\t\t All concentrations in mol/dm^3\n", CmntC);
  fprintf(profFile,
          "%c  x (m)      [O_2]      [Cu(I)_s]  [Cu(I)_p]  [Cu(II)_s] [Cu(II)_p] Cu(II)_surf\n",
          CmntC);
  for (int j = 0; j < nodes; j++) {
    fprintf(profFile, " %.10f", x[j]);
    const double *cj = c_oArr + j * NEQ;
    for (int col = 0; col < NEQ; col++) fprintf(profFile, frmt, 0.001 * cj[profileColumn[col]]);
    fputc('\n', profFile);
  }
  fflush(profFile);
}

void init_Other() {
  if (steady != 0) {
    initOtherCalls++;
    if (initOtherCalls == 1) {
      steadyPhase = 1;  // no time-dependent output in the steady phase
      return;
    }
  }
  steadyPhase = 0;
  transientOutput = 1;
  calc_iCorr(c_oArr[U_O2], c_oArr[U_CUI]);
  IntSum = 0.;
  if (tdepRestart) continue_tdep();
  IntIcorrQ = IntSum / 2.;
  fprintf(tdepFile, "%c Int_icorr is Int(icorr dt) from %g %s to present\n%c\n", CmntC,
          tIntStart, timeUnit, CmntC);
  iCorrPrev = iCorr;
  // The start values follow on the comment line opened here.
  fprintf(tdepFile, "%ctime (years)  icorr (microA/m^2)  Ecorr (V)  Int_icorr (C/m^2)\n%c",
          CmntC, CmntC);
  pr_Other(1);
  fflush(tdepFile);
}

int update_Other() {
  if (!steadyPhase && outputInsideStep == 0) {
    // iCorr belongs to tMid = t - Tau * lastTStep: the bracket is the
    // distance between two consecutive evaluation times (trapezoidal rule).
    IntSum += (iCorr + iCorrPrev) * ((1. - Tau) * lastTStep + Tau * stepPrev);
    stepPrev = lastTStep;
    iCorrPrev = iCorr;
  }
  end_unless_finite();
  // An output after every step early in the run.
  return t < 500. * tStepInit ? 1 : 0;
}

void pr_Other(int flag) {
  if (steadyPhase) {
    double e = ECorr();
    fprintf(profFile, "\n%cSteady state: iCorr = %.12g microA/m^2, ECorr = ", CmntC,
            iCorr * 1e6);
    if (e == ECORR_MINUS_INFINITY)
      fputs("- infinity\n\n", profFile);
    else
      fprintf(profFile, " %.12g V\n\n", e);
    fflush(profFile);
    if (tdepFile != nullptr) fflush(tdepFile);
    return;
  }
  if (outputInsideStep != 0) {
    // The level in c_o at t, maybe inside a step: iCorr from it, the
    // integral from the quadrature; the surface state of evalf stays.
    const double keptI = iCorr, keptC1 = c1Surf;
    calc_iCorr(c_oArr[U_O2], c_oArr[U_CUI]);
    IntSum = 2. * IntIcorrQ;
    tdep_line(t);
    if (flag == 0) tdep_line(t);  // as the theta scheme's pair at a profile time
    iCorr = keptI;
    c1Surf = keptC1;
    fflush(tdepFile);
    return;
  }
  tdep_line(tMid);
  if (flag == 0) {
    // The rest of the step, from tMid to t, with the accepted solution.
    calc_iCorr(c_oArr[U_O2], c_oArr[U_CUI]);
    IntSum += (iCorr + iCorrPrev) * Tau * lastTStep;
    iCorrPrev = iCorr;
    stepPrev = 0.;
    tdep_line(t);
  }
  fflush(tdepFile);
}
