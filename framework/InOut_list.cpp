// InOut_list: every text the input phase shows about parameters: the usage
// page, the dialogue's menu, the listings (plain, with help, by name
// prefix) and the parameter record of the .par file with its description
// of cDifMxf. Called by the reader, abort_input and the start-up sequence.
#include <cstdlib>
#include <cstring>

#include "InOut.h"
#include "tolerances.h"
#include "dorvantic.h"

const char dorvanticBanner[] =
    "\n  .----------         p o w e r e d    b y        ----------.\n"
    "  | DORVANTIC V4.3 nonlinear parabolic diff equation solver |\n"
    "  '----------    https://dorvantic.example.org    -----------'\n"
    "\n";

// Formats into msgBuf and removes the trailing zeros of the mantissa: 1.2500000000e+01 becomes
// 1.25e+01. The result is msgBuf itself, so it must be printed before the next call and cannot
// appear twice in one fprintf.
const char *trim_exponent(double value, const char *format) {
  snprintf(msgBuf, sizeof msgBuf, format, value);
  // A text without an exponent, such as "inf" or "nan", is returned as formatted.
  char *e = msgBuf[0] ? strpbrk(msgBuf + 1, "eE") : nullptr;
  if (e == nullptr) return msgBuf;
  char *mantEnd = e;
  char *dot = static_cast<char *>(memchr(msgBuf, '.', static_cast<size_t>(e - msgBuf)));
  if (dot != nullptr) {
    while (mantEnd > dot + 1 && mantEnd[-1] == '0') mantEnd--;
    // With no decimals left the point goes too: 3.0000000000e+00 becomes 3e+00.
    if (mantEnd == dot + 1) mantEnd = dot;
    // Source and target overlap, hence memmove; the extra byte moves the terminator along.
    memmove(mantEnd, e, strlen(e) + 1);
  }
  return msgBuf;
}

namespace {

// Absolute time of point i (entries up to cDifMxNrel hold elapsed times).
double point_time(int i) {
  // With tStart 10, direction -1 and an elapsed entry of 2 the result is 8.
  return i <= allowedChange.cDifMxNrel ? tStart + runFrame.direction * allowedChange.cDifMxTime[i] : allowedChange.cDifMxTime[i];
}

// -1. marks an entry that was not given, so it is compared exactly.
bool point_given(int i) { return allowedChange.cDifMxValue[i] != -1.; }

void point_line(const char *prefix, int i) {
  fprintf(listFile, "%scDifMxP%d = %s,%.8g\n", prefix, i,
          trim_exponent(point_time(i), "%.10e"), allowedChange.cDifMxValue[i]);
}

void all_point_lines(const char *prefix) {
  // Entry 0 and the last entry belong to the two ends of the curve, so a table of 6 slots has the
  // points 1 to 4.
  for (int i = 1; i <= allowedChange.cDifMxSlots - 2; i++)
    if (point_given(i)) point_line(prefix, i);
}

void cDifMxEnd_line(const char *prefix) {
  fprintf(listFile, "%scDifMxEnd = %s\n", prefix, trim_exponent(cDifMxEnd, "%.8e"));
}

// Prints either the text as typed or the parsed list, as count:first,next: three equations 2, 5
// and 7 give 3:2,5,7. With neither, the line ends after the equals sign.
void excl_line(const char *prefix, bool storedText) {
  fprintf(listFile, "%scDiffMfExcl =", prefix);
  if (storedText) {
    if (cDiffMfExcl != nullptr) fprintf(listFile, " %s", cDiffMfExcl);
  } else if (changeState.Nexcl > 0) {
    fprintf(listFile, " %d:%d", changeState.Nexcl, changeState.exclEq[0]);
    for (int k = 1; k < changeState.Nexcl; k++) fprintf(listFile, ",%d", changeState.exclEq[k]);
  }
  fputc('\n', listFile);
}

void init_line(const char *prefix) {
  fprintf(listFile, "%sinit_from_file =", prefix);
  if (init_from_file != nullptr) fprintf(listFile, " %s", init_from_file);
  fputc('\n', listFile);
}

void par_line(const char *prefix, const ParDecl &p) {
  fprintf(listFile, "%s%s = ", prefix, p.name);
  // absTol is recognised by the address of its variable, so the test does not depend on the
  // declared name.
  if (p.var == &absTol && atol_list_text() != nullptr)
    fputs(atol_list_text(), listFile);  // a per-equation list, as typed
  else
    print_PAR_value(listFile, &p);
  fputc('\n', listFile);
}

// Prefix match: as many characters as the shorter of text and name,
// the name's terminator included (TOL matches TOLC, TOLx matches nothing).
bool name_matches(const char *text, const char *name) {
  // An empty text would match every name, which is why the find functions return early on it.
  size_t n = strlen(text), m = strlen(name) + 1;
  return strncmp(text, name, n < m ? n : m) == 0;
}

// Does the decimal form of k begin with the digits of i?
bool index_begins_with(int k, int i) {
  // Compared as text: 1 finds 1, 10 and 12, but not 21.
  char a[16], b[16];
  snprintf(a, sizeof a, "%d", k);
  snprintf(b, sizeof b, "%d", i);
  return strncmp(a, b, strlen(b)) == 0;
}

// A text of up to 7 characters that begins "cDifMxP" lists all points given; longer ones must go
// on with an index.
void find_points(const char *text) {
  if (allowedChange.cDifMxSlots == 0) return;
  size_t n = strlen(text);
  if (strncmp(text, "cDifMxP", n < 7 ? n : 7) != 0) return;
  if (n <= 7) {
    all_point_lines("");
    return;
  }
  long i = strtol(text + 7, nullptr, 10);
  // strtol gives 0 when no digit follows, so "cDifMxPx" stops here.
  if (i <= 0 || i >= allowedChange.cDifMxSlots - 1) return;
  // Starting at i misses nothing, because a number that begins with the digits of i is never
  // smaller than i.
  for (int k = static_cast<int>(i); k < allowedChange.cDifMxSlots - 1; k++)
    if (point_given(k) && index_begins_with(k, static_cast<int>(i))) point_line("", k);
}

// Time expression and end name of the cDifMxf description.
const char *time_expr(bool piecewise) {
  // The expression is the time elapsed since tStart, written so that it is positive in either
  // direction. The bracketed form is for formulas, where it is followed by '*' or '^'; the point
  // list needs no brackets.
  if (tStart == 0.) {
    if (tEnd >= 0.) return "t";
    return piecewise ? "-t" : "(-t)";
  }
  if (tEnd > tStart) return piecewise ? "t-tStart" : "(t-tStart)";
  return piecewise ? "tStart-t" : "(tStart-t)";
}

const char *end_name() {
  if (tStart == 0.) return tEnd >= 0. ? "tEnd" : "-tEnd";
  return tEnd > tStart ? "tEnd-tStart" : "tStart-tEnd";
}

// The piecewise-linear description; completes the point table when it is
// whole. A table shorter than cDifMxMode (input incomplete, the run is
// about to stop) is listed as far as it exists, "(?,?)" for the rest, up
// to the largest index a table can hold (a huge cDifMxMode is a typo).
void describe_piecewise(const char *prefix, int M) {
  fprintf(listFile, "piece-wise linear function between the\n%s   following points (%s,cDifMx):\n",
          prefix, time_expr(true));
  if (allowedChange.cDifMxSlots == 0) {
    fprintf(listFile, "%s\t... not yet defined ...", prefix);
    return;
  }
  // Taken before cDifMxSlots is changed below, as the loop still needs the old size.
  int given = allowedChange.cDifMxSlots;  // entries that exist
  bool whole = given >= M;
  if (whole) allowedChange.cDifMxSlots = M - 1;
  fprintf(listFile, "%s\t(tStepInit=%s, %.8g)\n", prefix, trim_exponent(tStepInit, "%.10e"),
          cDifMxInit);
  // For a whole table with M = 5 these are the points 1 to 3.
  int last = whole || M - 2 <= cDifMxPMaxIndex ? M - 2 : cDifMxPMaxIndex;
  for (int i = 1; i <= last; i++) {
    // The size test has to come first, since point_given would otherwise read beyond the table.
    if (i > given - 2 || !point_given(i)) {
      fprintf(listFile, "%s\t(?,?)\n", prefix);
      continue;
    }
    // The reverse of point_time, giving elapsed time for every entry: an absolute time of 8 with
    // tStart 10 and direction -1 gives 2.
    double tau = i <= allowedChange.cDifMxNrel ? allowedChange.cDifMxTime[i] : (allowedChange.cDifMxTime[i] - tStart) * runFrame.direction;
    fprintf(listFile, "%s\t(%s, %.8g)\n", prefix, trim_exponent(tau, "%.10e"), allowedChange.cDifMxValue[i]);
  }
  fprintf(listFile, "%s\t(%s=%s, %.8g)", prefix, end_name(), trim_exponent(runFrame.span, "%.10e"),
          cDifMxEnd);
  // Stores the end point as entry M - 1, which exists because given >= M. Afterwards cDifMxSlots
  // is M - 2 and no longer the table size: all_point_lines would stop too early, and a second call
  // here would not find the table whole. So this must come after the listings.
  if (whole) {
    allowedChange.cDifMxTime[M - 1] = runFrame.span;
    allowedChange.cDifMxValue[M - 1] = cDifMxEnd;
    allowedChange.cDifMxSlots = M - 2;
    mark_cDifMxP_completed();
  }
}

// Modes 0 to 2 are a constant, a straight line and a power of the elapsed time; above 2 the mode
// is the number of points, both ends included. The brackets keep a negative slope readable, as in
// 3 + (-2) * t.
void describe_cDifMxf(const char *prefix) {
  fprintf(listFile, "%s   cDifMxf(t) = ", prefix);
  if (cDifMxMode == 0)
    fprintf(listFile, "%g for all t", cDifMxInit);
  else if (cDifMxMode == 1)
    fprintf(listFile, "%g + (%g) * %s", allowedChange.cDifMxCoef, allowedChange.cDifMxSlope, time_expr(false));
  else if (cDifMxMode == 2)
    fprintf(listFile, "%g * %s^(%g)", allowedChange.cDifMxCoef, time_expr(false), allowedChange.cDifMxSlope);
  else if (cDifMxMode > 2)
    describe_piecewise(prefix, cDifMxMode);
  fprintf(listFile, "\n%s\n", prefix);
}

// Writes s with the prefix after every newline.
void put_prefixed(const char *s, const char *prefix) {
  // The caller writes the prefix of the first line. A text that ends in a newline leaves a prefix
  // ready for whatever is printed next.
  for (; *s; s++) {
    fputc(*s, listFile);
    if (*s == '\n') fputs(prefix, listFile);
  }
}

void equals_line(int n) {
  for (int k = 0; k < n; k++) fputc('=', listFile);
}

}  // namespace

// Modes 1 and 2 add the help texts, 3 leaves out the heading and -1 writes the record. The
// parameters kept outside ctrlPar (points, cDifMxEnd, cDiffMfExcl, init_from_file) are printed
// between its first ctrlParFirstAdded entries and the rest.
void list_ctrl_PAR(int mode, const char *prefix) {
  bool help = mode == 1 || mode == 2;
  if (mode <= 2) {
    fprintf(listFile, "%sControl parameters%s:\n%s------------------\n", prefix,
            mode == 2 && inputState.defaultsOnly ? ", their default values and their purpose" : "", prefix);
  }
  if (help) fprintf(listFile, "%s\n", prefix);
  for (int k = 0; k < ctrlParFirstAdded; k++) {
    par_line(prefix, ctrlPar[k]);
    if (help) fprintf(listFile, "%s\n", ctrlPar[k].help);
  }
  if (help) {
    if (allowedChange.cDifMxSlots > 0) {
      all_point_lines(prefix);
      fputc('\n', listFile);
    }
  } else if (mode == -1) {
    if (cDifMxMode > 2) {
      // Points beyond the mode are dropped for good, not just from the listing: with mode 5 and 12
      // slots only the points 1 to 3 remain. describe_piecewise then finds exactly M entries and
      // takes the table as whole.
      if (allowedChange.cDifMxSlots > cDifMxMode) allowedChange.cDifMxSlots = cDifMxMode;
      all_point_lines(prefix);
    }
  } else if (allowedChange.cDifMxSlots > 2) {
    all_point_lines(prefix);
  }
  // With mode 0 cDifMxf is constant and has no end value, so the line appears only with help or in
  // mode 3.
  if (help || mode == 3 || cDifMxMode != 0) cDifMxEnd_line(prefix);
  if (help) fprintf(listFile, "%s\n\n", helpCDifMxEnd);
  // In the record a text still stored is one the parse rejected.
  excl_line(prefix, mode == -1 && cDiffMfExcl != nullptr);
  if (help) fprintf(listFile, "%s\n\n", helpCDiffMfExcl);
  init_line(prefix);
  if (help) fprintf(listFile, "%s\n\n", helpInitFromFile);
  for (int k = ctrlParFirstAdded; k < ctrlParCount; k++) {
    par_line(prefix, ctrlPar[k]);
    if (help) fprintf(listFile, "%s\n", ctrlPar[k].help);
  }
}

// Modes 1 and 5 add the help texts, and mode -1 closes the record with the end-of-input lines. The
// flush at the end also sends out what list_ctrl_PAR wrote before, as that does not flush.
void list_PDM_PAR(int mode, const char *prefix) {
  bool help = mode == 1 || mode == 5;
  fprintf(listFile, "%s\n", prefix);
  if (mode == 0 || mode == 1 || mode == -1 || mode == 5)
    fprintf(listFile, "%sPDM parameters:\n%s--------------\n", prefix, prefix);
  if (help) fputc('\n', listFile);
  for (int k = 0; k < pdmParCount; k++) {
    par_line(prefix, pdmPar[k]);
    if (help) {
      fputs(pdmPar[k].help, listFile);
      if (k < pdmParCount - 1) fputc('\n', listFile);
    }
  }
  if (mode == -1) fprintf(listFile, "%c end of input data\n%c -----------------\n%c\n", CmntC, CmntC, CmntC);
  fflush(listFile);
}

// Shows each parameter whose name begins with text, so one text can give several lines. Nothing is
// flushed here; find_PDM_PAR does that at its end.
void find_ctrl_PAR(const char *text, int help) {
  if (*text == '\0') return;
  for (int k = 0; k < ctrlParCount; k++) {
    if (!name_matches(text, ctrlPar[k].name)) continue;
    par_line("", ctrlPar[k]);
    if (help) fputs(ctrlPar[k].help, listFile);
  }
  find_points(text);
  if (name_matches(text, "cDifMxEnd")) {
    cDifMxEnd_line("");
    if (help) fprintf(listFile, "%s\n", helpCDifMxEnd);
  }
  if (name_matches(text, "cDiffMfExcl")) {
    excl_line("", true);
    if (help) fprintf(listFile, "%s\n", helpCDiffMfExcl);
  }
  if (name_matches(text, "init_from_file")) {
    init_line("");
    if (help) fprintf(listFile, "%s\n", helpInitFromFile);
  }
}

void find_PDM_PAR(const char *text, int help) {
  if (*text == '\0') return;
  for (int k = 0; k < pdmParCount; k++) {
    if (!name_matches(text, pdmPar[k].name)) continue;
    par_line("", pdmPar[k]);
    if (help) fputs(pdmPar[k].help, listFile);
  }
  fflush(listFile);
}

// Modes 0 and 1 give a plain listing, any other value the commented record.
void list_PAR(int mode) {
  if (mode == 0 || mode == 1) {
    const char *prefix = "";
    fprintf(listFile, "%s\n", prefix);
    fputs("Input parameters", listFile);
    if (mode == 0) {
      fprintf(listFile, "%s:\n", inputState.defaultsOnly ? " and their default values" : "");
      // The underline matches the heading without its colon: 16 characters for "Input parameters"
      // and 25 for the part about default values.
      equals_line(16 + (inputState.defaultsOnly ? 25 : 0));
    } else {
      fprintf(listFile, ",%s and their description:\n", inputState.defaultsOnly ? " their default values" : "");
      equals_line(16 + (inputState.defaultsOnly ? 25 : 0) + 19);
    }
    fprintf(listFile, "\n%s\n", prefix);
    list_ctrl_PAR(mode, prefix);
    list_PDM_PAR(mode, prefix);
    return;
  }
  // Built on each call because CmntC is itself an input parameter and may have changed.
  char prefix[3] = {CmntC, ' ', '\0'};
  fprintf(listFile, "%s\n", prefix);
  fputs(prefix, listFile);
  put_prefixed(pdmTitle ? pdmTitle : "", prefix);
  put_prefixed(dorvanticBanner, prefix);
  fprintf(listFile, "Input parameters%s:\n%s", inputState.defaultsOnly ? " and their default values" : "",
          prefix);
  equals_line(16 + (inputState.defaultsOnly ? 25 : 0));
  fprintf(listFile, "\n%s\n", prefix);
  list_ctrl_PAR(-1, prefix);
  list_PDM_PAR(-1, prefix);
  // Comes last because describe_piecewise changes the table size that the listing above depends
  // on.
  if (steady % 2 == 0 && strict >= 0) describe_cDifMxf(prefix);
  fflush(listFile);
}
