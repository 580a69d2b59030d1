// dorvantic.h: the one header a model (PDM) includes.
// It declares the process-wide run state shared by the driver, the solver
// and the model, the control parameters, the model hooks that every PDM
// defines (resolved at link time), the termination routines and the
// allocation routines.
#ifndef DORVANTIC_H
#define DORVANTIC_H

#include <csignal>
#include <cstdio>

#include "support.h"

// ---- control parameters (declared once in CTRLpar.h) ----
#define PAR(name, type, def, fmt, help) extern type name;
#include "CTRLpar.h"
#undef PAR
extern double cDifMxEnd;      // by hand: no default text; starts as 1.0
extern char *cDiffMfExcl;     // allocated string, null when absent
extern char *init_from_file;  // allocated string, null when absent

// ---- run state: solution and grid ----
extern int neqns;          // unknowns (equations) per node
extern int nodes;          // grid nodes, set by generate_grid
extern double *c;          // current solution, node-major: c[j*neqns + e]
extern double *c_o;        // last accepted level; == c when steady == 1
extern double t;           // time of the level being computed
extern double tStep;       // signed step being attempted
extern double tStepInv;    // 1/tStep; 0 in the steady phase
extern double lastTStep;   // signed step of the last accepted level
extern const char *pdmTitle;  // null until get_neqns_etc sets it
extern const char *timeUnit;  // null until get_neqns_etc sets it

// ---- output streams (null when not open) ----
extern FILE *listFile;     // root.par, the parameter record
extern FILE *statFile;     // root.stat
extern FILE *tdepFile;     // root.tdep
extern FILE *profFile;     // current profiles file

// ---- termination ----
// Orderly end: pending output, closing lines, job statistics; never returns.
[[noreturn]] void exitTR(int code, const char *message);

// The framework's termination codes, named in CODES.h: trX.code is the
// code, trX.text its fixed text (empty where the caller composes it).
struct TermCode {
  int code;
  const char *text;
};
#define TERM(name, code, text) constexpr TermCode name{code, text};
#define CONV(name, value)
#include "CODES.h"
#undef TERM
#undef CONV
// exitTR with a code's fixed text.
[[noreturn]] inline void exitTR(const TermCode &tc) { exitTR(tc.code, tc.text); }
// One more than the highest signal number handled: signal codes are
// trSignal.code + 1 .. trSignal.code + signalsHandled - 1.
constexpr int signalsHandled = 65;
// The codes free for a model's own exitTR calls: trModelFirst ..
// trModelLast and trModelHighFirst .. trModelHighLast; a negative result r
// of update_Other ends the run with trUpdateOther.code - r (from 1001 on).
constexpr int trModelFirst = 1, trModelLast = 100;
constexpr int trModelHighFirst = trSignal.code + signalsHandled;
constexpr int trModelHighLast = trUpdateOther.code;

// ---- signals: the safe points ----
// An interrupting signal (Ctrl+C, SIGTERM, SIGHUP, ...) is only recorded by
// its handler; the run then ends in order at the next safe point, where
// check_signal is called: between the start-up steps, between time steps,
// between steady-state attempts and after the steady state is written, in
// the input reader (also after a read that returned early because of a
// signal) and during the start-up pause. Not inside a Newton solve: the
// model's last evaluation then belongs to an accepted level, so the output
// that exitTR writes is that level's. A model may call it too.
extern volatile std::sig_atomic_t pendingSignal;  // signal number, 0: none
// exitTR(100 + the pending signal's number, its text); never returns.
[[noreturn]] void end_on_signal();
inline void check_signal() {
  if (pendingSignal != 0) end_on_signal();
}

// ---- restart ----
// A restart reader (read_profiles) that moves tStart to the time of the
// profiles it read calls this once after setting it. The elapsed-time
// frame of the step control (direction, run length, the allowed-change
// coefficients and points) is prepared again for the new start, so that
// the run still ends at tEnd; points the new start leaves behind are
// reported as for a fresh run from that time, and the run then ends with
// trIllegalInput.
void tStart_moved();

// ---- model hooks: every PDM defines all of these ----
int get_neqns_etc();                  // returns neqns; may set title, unit, defaults
void generate_grid();                 // sets nodes (and the model's grid)
void Initialize(double *c, double *c_o);
void read_profiles(const char *name); // replaces the initial profiles
void auxiliary_parameters_for_evalf();
void set_bounds(double ***lower, double ***upper, double *F, double *A,
                double *B, double *C);
void init_Other();
void init_tStep_for_evalf();
void evalf(int j);                    // residuals and blocks of node j
void pr_profiles(int n);              // writes c_o into profFile
int update_Other();                   // <0 ends the run after pr_Other
void pr_Other(int flag);

// ---- solver routines a model may call (nl3bandv.h has the rest) ----
// Declares bound kind 'l' or 'u' of equation e after initNL3BANDV made the
// solver's storage (for example from set_bounds).
void set_eq_bound(int e, char kind, double *description);
// dst := src perturbed at random by up to +-a within the bounds.
void randomize_estimate(double a, const double *src, double *dst);
// Converged Newton maxima since the last call, into out; resets them.
void pr_NRstats(FILE *out, char mark);

// ---- model parameter hooks ----
// A model declares its input parameters once, as a list in its header
// (see demo/demo1/demo1.h):
//   #define MYMODEL_PARAMETERS(PAR, STR) <one PAR/STR line per parameter,
//      each line ended by a backslash>
//     PAR(L1, double, 0.5, "%g m", "   Thickness of medium 1\n")
//     STR(frmt, 10, "%.8g", "%s", "   C format for double\n")
//   #define MYMODEL_REQUIRED(REQ, REQ_TEXT) REQ(L1>0) <...>
//   PDM_DECLARE_PARAMETERS(MYMODEL_PARAMETERS)
// PAR(name, type, default, value format with unit, help text) is a typed
// parameter; STR(name, characters reserved, initial text, format, help) a
// fixed-length string. REQ(cond) is a 'Required' condition whose failure
// text is its own source (write it without blanks where the text has
// none); REQ_TEXT(cond, text) gives the text by hand where the condition
// must guard more than the text shows. Exactly one .cpp of the model then
// defines PDM_FILE (the declaration file name, e.g. "demo1"),
// PDM_PARAMETERS and PDM_REQUIRED and includes "PDMpar.h", which derives
// the variables, the table below and CHECK_PAR. The framework walks the
// table for the default check, input by name and the listings.
struct ParDecl {
  const char *name;
  const char *type;     // "int", "double", ... as written; "string" for STR
  const char *defText;  // default text as written (STR: the initial text)
  const char *format;   // printf format of the value, unit included
  const char *help;     // lines of three leading blanks, each ending in '\n'
  void *var;            // the variable (STR: the character array)
  int reserved;         // STR: characters reserved; 0 otherwise
};
extern const char *const pdmParFile;  // declaration file name for messages
extern const ParDecl pdmPar[];        // in declaration (listing) order
extern const int pdmParCount;
// The model's 'Required' conditions, all evaluated in list order; each
// failure goes to stderr and the .stat file. Returns 1 when any failed.
int CHECK_PAR();
// Reports "  Required: <text>\n" when ok is false; returns !ok.
int required_check(bool ok, const char *text);

#define PDM_EXTERN_PAR(n, t, d, f, h) extern t n;
#define PDM_EXTERN_STR(n, len, init, f, h) extern char n[(len) + 1];
#define PDM_DECLARE_PARAMETERS(LIST) LIST(PDM_EXTERN_PAR, PDM_EXTERN_STR)

#endif
