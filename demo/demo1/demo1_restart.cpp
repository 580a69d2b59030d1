// demo1_restart: read_profiles, the model hook that replaces the initial
// profiles by those of a profiles file an earlier run wrote (pr_profiles):
// its steady-state result or the profiles of one transient output time.
// Called once by the start-up sequence, right after Initialize, when
// init_from_file is set.
//
// File form: a header (the first line, whose first character is the file's
// comment character, then every empty or comment line), then one data line
// per grid node in node order: x (skipped) and the six concentrations in
// mol/dm^3 in pr_profiles' column order, unknowns 0, 1, 3, 2, 4, 5. After the
// last data line only empty and comment lines may follow (a steady-state
// file ends with its iCorr comment line).
//
// A transient heading moves tStart to its time (steady = 0): the run then
// continues Int_icorr from the earlier .tdep file (init_Other), and the
// elapsed-time frame of the step control is prepared again for the new
// start, so the run still ends at tEnd.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "demo1_model.h"
#include "demo1_output.h"

namespace {

char line[MAXLETT];


const char *reading;  // the path read_profiles reads

// Next line into `line`; 0 at the end of the file (the buffer then keeps the
// last line read). A line that does not fit, and a last line without its
// line end, end the run with code 13, a failed read with its own code.
int next_line(FILE *fp) {
  if (fgets(line, MAXLETT, fp) == nullptr) {
    if (ferror(fp)) read_failed(fp, reading);
    return 0;
  }
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') return 1;
  if (!feof(fp)) line_too_long(fp);
  // Cut off at the end: a file written to its end has a line end there.
  fclose(fp);
  snprintf(msgBuf, MSGBUF_LEN, "The last line of %s has no line end (an incomplete file?)",
           reading);
  exitTR(13, msgBuf);
}

bool is_header_line(char cmnt) { return line[0] == '\n' || line[0] == cmnt; }

// A line that cannot be a data line where one is due: code 9. The line is
// written as read, with its own line end, so an empty line follows it.
[[noreturn]] void unexpected_line(FILE *fp, const char *path) {
  fclose(fp);
  fprintf(stderr, "%s\n", line);
  if (statFile != nullptr) {
    fprintf(statFile, "%s\n", line);
    fflush(statFile);
  }
  snprintf(msgBuf, MSGBUF_LEN, "The above unexpected line encountered in file %s", path);
  exitTR(9, msgBuf);
}

[[noreturn]] void wrong_count(FILE *fp, const char *path, int code, const char *more) {
  fclose(fp);
  snprintf(msgBuf, MSGBUF_LEN, "%s has %s data than for %d nodes", path, more, nodes);
  exitTR(code, msgBuf);
}

// The header line in `line`: a transient heading stores its time in t and,
// in a transient run, makes it the new tStart.
void header_line(FILE *fp, const char *path) {
  double tFile;
  if (line[1] == ' ' && line[2] == 'T' &&
      sscanf(line + 1, " Transient results for t = %le sec = %*e years", &tFile) == 1) {
    // A time of nan or inf is no start: with it the run made no step, wrote
    // NaN data and ended as a success.
    if (!std::isfinite(tFile)) unexpected_line(fp, path);
    t = tFile;
    fprintf(stderr, "Transient-run profiles for t = %.12g sec read in from file %s\n", t, path);
    if (steady == 0) {
      tStart = tMid = tIntStart = t;
      fprintf(stderr, "This time will become the new tStart\n");
      if (t >= tOutInit || t >= tEnd) {
        fclose(fp);
        snprintf(msgBuf, MSGBUF_LEN, "%s is for time t >= tOutInit or tEnd", path);
        exitTR(14, msgBuf);
      }
      tdepRestart = 1;
    }
  } else if (line[1] == ' ' && line[2] == 'L' &&
             sscanf(line + 1, " Last tStep = %le sec", &tFile) == 1) {
    restartLastStep = fabs(tFile);
  } else if (strstr(line, "Steady State") != nullptr) {
    fprintf(stderr, "Steady-state run results (profiles) read in from %s\n", path);
  }
}

}  // namespace

void line_too_long(FILE *fp) {
  fclose(fp);
  fprintf(stderr, "\nInput file has lines longer then %d characters!\n", MAXLETT - 1);
  exitTR(13, "MAXLETT in demo/demo1/demo1 must be increased");
}

void read_failed(FILE *fp, const char *path) {
  const int err = errno;
  fclose(fp);
  snprintf(msgBuf, MSGBUF_LEN, "Reading the file %s failed: %s", path, strerror(err));
  exitTR(DEMO1_READ_FAILED, msgBuf);
}

void read_profiles(const char *path) {
  reading = path;
  FILE *fp = fopen(path, "r");
  if (fp == nullptr) {
    fprintf(stderr, "Failed to open  %s\n", path);
    fprintf(stderr, "Initializations made in Initialize() unchanged\n");
    return;
  }
  double *co = c_oArr;  // the array Initialize filled
  const double tInput = tStart;

  // Header. An empty file leaves the buffer empty; a file that ends inside
  // the header leaves its last header line there: neither is a data line.
  line[0] = '\0';
  int atData = 0;
  if (next_line(fp)) {
    const char cmnt = line[0];
    for (;;) {
      header_line(fp, path);
      if (!next_line(fp)) break;
      if (!is_header_line(cmnt)) {
        atData = 1;
        break;
      }
    }
    // Data: one line per node; after the last one only empty and comment
    // lines may follow.
    for (int i = 0; atData; ++i) {
      if (i == nodes) wrong_count(fp, path, 7, "more");
      double v[NEQ];
      bool numbers = sscanf(line, " %*e %le %le %le %le %le %le", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5]) == 6;
      // nan, inf or a number beyond the doubles is no concentration: the
      // run would only carry it into NaN data and non-finite norms.
      for (int k = 0; numbers && k < NEQ; ++k) numbers = std::isfinite(v[k]);
      if (!numbers) unexpected_line(fp, path);
      for (int k = 0; k < NEQ; ++k) co[i * NEQ + profileColumn[k]] = v[k];
      if (!next_line(fp)) {
        if (i + 1 < nodes) wrong_count(fp, path, 8, "less");
        break;
      }
      if (i + 1 == nodes) {
        int more;
        while ((more = is_header_line(cmnt)) != 0 && next_line(fp)) {
        }
        if (more) break;  // the file ended on empty or comment lines
      }
    }
  }
  if (!atData) unexpected_line(fp, path);
  fclose(fp);

  for (int k = 0; k < nodes * NEQ; ++k) co[k] *= 1000.;  // mol/dm^3 -> mol/m^3

  // The reduced model onlyCuI = 2 has no precipitated Cu(I): dissolve it,
  // per unit of pore water (eps of the node's region).
  if (onlyCuI == 2) {
    for (int j = 0; j < nodes; ++j) {
      double eps = j < interv1 ? eps1A : j == interv1 ? epsReg[REG_IFACE] : eps2;
      co[j * NEQ + U_CUI] += co[j * NEQ + U_CUI_P] / eps;
      co[j * NEQ + U_CUI_P] = 0.;
    }
  }

  // steady = 1 works on one array (c_o is c).
  if (cArr != co) memcpy(cArr, co, sizeof(double) * nodes * NEQ);

  fprintf(stderr, "Read in: C_o[0][S0] = %.10g, etc.\n", co[0]);

  // The elapsed-time frame of the step control (direction, run length, the
  // allowed-change coefficients and points) was prepared at the end of
  // input for the input tStart; a moved start needs it again, as a fresh
  // run from this time would get it, so that the run ends at tEnd. Points
  // that the new start leaves behind are reported as for such a run.
  if (tStart != tInput) tStart_moved();
}
