// dorvantic.h: the one header a model (PDM) includes; with PDMpar.h in the
// one source that defines the model's parameters it is all a model needs.
// It is the model contract: the run state a model reads and writes, the
// control parameters, the hooks every model defines (resolved at link
// time), the bound descriptions, the solver routines a model may call,
// the restart routine, the termination codes and exitTR, the safe points
// of signal handling and the declaration of the model's parameters;
// support.h (included) adds msgBuf, the vectors and the matrix display.
// The framework's own state lives in internal headers no model includes.
//
// ---- the run sequence: when the framework calls each hook ----
//
//   start-up   get_neqns_etc                      before any input
//              (input phase; output files opened; parameter record)
//              generate_grid
//              Initialize(c, c_o)
//              read_profiles(init_from_file)      only when it is set
//              pr_profiles(0)                     only with echoInit != 0
//              auxiliary_parameters_for_evalf     Tau = 0 when steady != 0
//              set_bounds(...)                    from the solver's start-up
//   steady     init_Other                         steady = 1 or 2
//   phase      attempts until one converges (100 at most), each a Newton
//                solve: per iteration evalf(0), ..., evalf(nodes-1); then
//                Newton iterations until every unknown is resolved (the
//                polish); when the attempts or the polish fail, a
//                pseudo-transient continuation (see the conventions)
//              pr_profiles(n), update_Other (result ignored),
//              pr_Other(0)
//              steady = 1: exitTR(trSteadyCompleted)
//              steady = 2: Tau restored, auxiliary_parameters_for_evalf
//   transient  init_Other                         steady = 0 or 2
//   phase      per time step, per attempt (a failed attempt is retried
//                with a shorter step):
//                init_tStep_for_evalf, then per Newton iteration
//                evalf(0), ..., evalf(nodes-1)
//              after the accepted attempt: update_Other, then
//                pr_Other(1 or 0) at once when update_Other returned != 0
//              at each pr_Other instant: pr_Other(1), or pr_Other(0) at
//                a profile output time, followed by pr_profiles(maxNRiter)
//              at tEnd: exitTR(trCompleted)
//   any end    exitTR writes what is still pending of the last accepted
//              level: pr_Other(0), then pr_profiles(n)
//
// ---- conventions ----
// - Storage is node-major: unknown e of node j is c[j*neqns + e] (also
//   c_o). Nodes and equations count from 0.
// - F holds the neqns residuals of the node evalf is called for; A, B, C
//   are the neqns x neqns blocks dF/dc with respect to the unknowns of the
//   previous, the same and the next node, row-major: row = equation,
//   column = unknown, entry A[e*neqns + v] = dF_e/dc_v(node j-1).
// - The solver solves (A, B, C) delta = F and updates c := c - delta, so
//   F is the residual itself and the blocks are its derivatives (not their
//   negatives).
// - Time terms: F gets tStepInv * (c_o - c) and B's diagonal -tStepInv.
//   In the steady phase tStepInv = 0 and Tau = 0, so the same evalf gives
//   the steady equations; only its fallback, a pseudo-transient
//   continuation when the Newton attempts fail, calls evalf with backward
//   Euler steps (Tau = 0, tStepInv = 1/step > 0, c_o the step's start).
//   In a time step t is the new level's time, tStep the signed step
//   (negative when tEnd < tStart), tStepInv = 1/tStep, and
//   the model weights its other terms by Tau at c_o and 1 - Tau at c (Tau
//   = 0 fully implicit, 0.5 Crank-Nicolson, 1 explicit).
// - Which array holds what: during update_Other, c is the accepted level
//   at t and c_o the level before it (in the steady phase both are the
//   steady solution). Then the framework copies c into c_o and puts an
//   extrapolated estimate of the next level into c: in pr_Other and
//   pr_profiles, c_o always holds the accepted level, and t is its time.
//   For steady = 1, c_o and c are one array throughout; for steady = 2,
//   c_o is that same array during the steady phase and the second array
//   (the one Initialize received as c_o) from the steady result on.
// - The arrays never move and are never swapped: the addresses Initialize
//   receives hold for the whole run.
// - Scheme 1 (scheme = 1, variable-order BDF) sets Tau = 0 before
//   auxiliary_parameters_for_evalf and reuses evalf as it stands, the
//   backward Euler form F = R(c) + tStepInv * (c_o - c) (rows without a
//   time derivative have no tStepInv term). For each attempt c_o holds a
//   combination of several past levels and tStepInv a scaled step inverse,
//   so with Tau = 0 a model may use c_o only in its time-derivative terms
//   (not in R, nor for its own bookkeeping during evalf). In update_Other,
//   pr_Other and pr_profiles c, c_o, t, tStep and lastTStep are as above;
//   after update_Other c is the accepted level (no extrapolation).
#ifndef DORVANTIC_H
#define DORVANTIC_H

#include <csignal>
#include <cstdio>

#include "support.h"

// ---- control parameters (declared once in CTRLpar.h) ----
// All are readable. get_neqns_etc may give them new defaults (the input
// still overrides them); read_profiles may move tStart (see restart). The
// framework sets Tau to 0 for the steady phase and restores it after.
#define PAR(name, type, def, fmt, help) extern type name;
#include "CTRLpar.h"
#undef PAR
extern double cDifMxEnd;      // by hand: no default text; starts as 1.0
extern char *cDiffMfExcl;     // allocated string, null when absent
extern char *init_from_file;  // allocated string, null when absent

// ---- run state the model reads and writes ----
extern int neqns;          // unknowns (equations) per node: get_neqns_etc's result
extern int nodes;          // grid nodes, set by generate_grid
extern double *c;          // current solution (the iterate in evalf), node-major
extern double *c_o;        // last accepted level; the same array as c when steady == 1
extern double t;           // time of the level being computed; in the steady
                           // phase tStart (or the time read_profiles set)
extern double tStep;       // signed step being attempted; in update_Other the
                           // step proposed next, which it may shorten
extern double tStepInv;    // 1/tStep in a time step; 0 in the steady phase
extern double lastTStep;   // signed step of the last accepted level (update_Other on)
extern const char *pdmTitle;  // null until get_neqns_etc sets it ("Unnamed PDM" then)
extern const char *timeUnit;  // null until get_neqns_etc sets it ("sec?" then);
                              // only a name, written into the .stat time column
                              // head, the screen's progress and end lines and
                              // the model's own headings; the control
                              // parameters' listings keep "sec"

// ---- model declaration: shape of the Jacobian blocks ----
// diagonalAC = 1 declares that evalf never writes an entry of A or C off
// the diagonal (each unknown is coupled to its neighbours only through
// itself, as by diffusion); those entries keep the +0 the solver clears
// them to, and the sweep then multiplies with A and C as diagonals, with
// the same results bit for bit. 0 (the default): full blocks. A model
// sets it in get_neqns_etc; the solver's start-up reads it. A non-zero
// entry (or NaN) written off the diagonal of a block the sweep uses (A
// beyond node 0, C before the last node) in the first Newton iteration of
// a phase (in every iteration of a build with assertions) ends the run
// with trOffDiagonal, naming node, equation and entry; one written only
// later goes unseen there and gives wrong corrections.
extern int diagonalAC;

// ---- model declaration: output inside a step (scheme 1) ----
// outputInsideStep = 1 declares that the output hooks may be called at an
// instant inside a time step. A model sets it in get_neqns_etc; it has
// effect only in scheme 1 (the transient phase sets it back to 0 in the
// theta scheme, so a hook may read it to know which contract holds). Then
// the steps are no longer shortened to hit the pr_Other and profile
// instants: at an instant inside an accepted step pr_Other and pr_profiles
// are called with t the instant, c_o the solution there (the step's
// interpolating polynomial, of the step's order, within the bounds; c
// holds the accepted level at the step's end), the model's quadratures
// (set_quadrature) at the instant, and lastTStep the step that contains
// it; afterwards c_o is the accepted level again. The instants are those
// of the schedule, exact for nOutOTH > 0; for nOutOTH < 0 a step that
// passes several instants serves the last of them. Steps still end on
// tEnd and on update_Other's shorter step, and update_Other and its
// pr_Other call (a non-zero result) see the accepted level. A model that
// declares it must compute what it writes from c_o and t (never from a
// value its evalf kept) and take its integrals from set_quadrature.
extern int outputInsideStep;

// ---- output streams (null when not open; opened before generate_grid) ----
extern FILE *listFile;     // root.par, the parameter record (generate_grid may add lines)
extern FILE *statFile;     // root.stat
extern FILE *tdepFile;     // root.tdep, the time-dependent output of pr_Other
extern FILE *profFile;     // the current profiles file of pr_profiles

// ---- model hooks: every PDM defines all of these ----

// get_neqns_etc(): the model's size and names.
// Called once, first of all, before any input is read and before any
// output file is open.
// Returns: neqns, the unknowns per node.
// May set: pdmTitle and timeUnit (texts that live for the whole run),
//          diagonalAC (see above), new defaults of control parameters and
//          of its own parameters.
// Must not: use nodes, c or any file; the model's input is not read yet.
int get_neqns_etc();

// generate_grid(): the grid.
// Called once, after the input phase (every parameter has its value), with
// the output files open and the parameter record written.
// Sets:   nodes (>= 1), and the model's own grid (positions, steps).
// May:    add lines to the parameter record (listFile), end the run on
//         illegal parameters with exitTR and a code of its own.
void generate_grid();

// Initialize(c, c_o): the initial profiles.
// Called once, right after the framework allocated the two arrays of
// nodes*neqns doubles (one array, passed twice, when steady == 1).
// Sets:   every value of both arrays.
// May:    keep the two addresses for its later hooks (they never change);
//         call randomize_estimate (before the solver's start-up it only
//         seeds the generator).
void Initialize(double *c, double *c_o);

// read_profiles(name): the restart reader (see restart below).
// Called once after Initialize, only when init_from_file is set, with its
// value.
// Sets:   the profiles of c_o and, unless steady == 1, the same values in c.
// May:    set t, and for steady == 0 move tStart to the file's time (then
//         it calls tStart_moved); end the run with its own codes on a
//         file it cannot use.
void read_profiles(const char *name);

// auxiliary_parameters_for_evalf(): everything evalf needs that depends
// only on parameters, the grid or Tau.
// Called once before the solver's start-up (Tau = 0 when steady != 0) and
// again after the steady phase of steady == 2, with Tau restored.
void auxiliary_parameters_for_evalf();

// set_bounds(lower, upper, F, A, B, C): the bounds and the solver's storage.
// Called once, from the solver's start-up, after its storage exists.
// Receives: the addresses of the lower and the upper bound table
//         pointers (both null), and the addresses of F (neqns doubles) and
//         of the blocks A, B, C (neqns*neqns doubles each).
// Sets:   *lower and *upper to a table of neqns description pointers each
//         (see bounds below), or leaves them null: no bounds.
// Must:   keep F, A, B, C in variables of its own (file scope; the
//         framework has no globals of these names): evalf writes through
//         them.
void set_bounds(double ***lower, double ***upper, double *F, double *A,
                double *B, double *C);

// init_Other(): start of the time-dependent output.
// Called before the steady phase (steady != 0) and before the transient
// phase (steady != 1): twice for steady == 2.
// May:    write the heads of its output (tdepFile), set up its quantities.
void init_Other();

// init_tStep_for_evalf(): per-attempt preparation.
// Called before every attempt of a time step, after t, tStep and tStepInv
// are set for it; never in the steady phase.
void init_tStep_for_evalf();

// evalf(j): residuals and Jacobian blocks of node j.
// Called by the solver for j = 0, 1, ..., nodes-1 in order, once per
// Newton iteration, after init_tStep_for_evalf (time step) or with
// tStepInv = 0 and Tau = 0 (steady phase).
// Reads:  c (the current iterate) and c_o (the last accepted level; in
//         scheme 1 and the steady continuation the level of the time
//         terms, see the conventions), t, tStep, tStepInv, Tau and the
//         model's parameters.
// Sets:   F[e] for every e (assigned: F is not cleared), and adds dF/dc of
//         nodes j-1, j, j+1 into A, B, C (cleared before every call; A is
//         not used at j = 0, C not at j = nodes-1). See the conventions.
// Must not: change c or c_o, allocate, write files, or call check_signal
//         (a Newton solve is no safe point).
void evalf(int j);

// pr_profiles(n): one block of profiles.
// Called at every profile output time with n = the largest Newton
// iteration count since the previous profile output, after the steady
// state with n = the iterations that reached it (the solve and its polish,
// or the continuation's), and with n = 0 for the echo of
// the initial profiles (echoInit != 0, into root.0); at the end of a run
// when a profile output is still pending.
// Reads:  c_o, the accepted level at time t (not c).
// Sets:   the block in profFile (the file and its header are the
//         framework's; the block's own heading is the model's, and only
//         the model's read_profiles reads it back).
// Which block: n = 0 only for the echo; tStepInv is 0 here until the
//         first time step has been attempted (the echo, the steady state,
//         also that of steady == 2, whose block must not carry a transient
//         time) and non-zero from then on. A model may instead keep a
//         phase flag of its own, set in init_Other, which opens each
//         phase; the framework's phase flag is not part of this contract.
void pr_profiles(int n);

// update_Other(): the time-dependent quantities after an accepted level.
// Called after every accepted time step and once after the steady state.
// Reads:  c (the accepted level at t), c_o (the level before it),
//         lastTStep (the accepted step), tStep (the step proposed next).
// May:    shorten the next step by setting tStep (same sign; a longer
//         value is ignored).
// Returns: 0, or non-zero to ask for a pr_Other output of this level at
//         once; a negative result r then ends the run with the code
//         trUpdateOther.code - r (1001 and above) and the text of
//         trUpdateOther. Ignored after the steady state.
int update_Other();

// pr_Other(flag): the time-dependent output.
// Called at every pr_Other instant with flag 1, or with flag 0 when the
// instant is a profile output time (pr_profiles follows); after an
// update_Other request (flag 1 while instants remain, else 0); once after
// the steady state (flag 0); at the end of a run when an output is still
// pending (flag 0).
// Reads:  c_o, the accepted level at time t.
// Writes: its output, the time-dependent quantities into tdepFile.
void pr_Other(int flag);

// ---- bounds ----
// A bound description is an array of doubles the model owns and keeps
// valid for the whole run. Element 0 is its kind (truncated toward zero);
// a null table or a null entry means no bound. The kinds are decoded once,
// at the solver's start-up; the values are read at every use, so a value
// the model changes later holds from then on (unchecked).
//   boundNone       no bound; nothing more is read
//   boundValue      element 1: one value for all nodes
//   boundPiecewise  pairs from element 1: value v_m at 2m+1, its last node
//                   n_m at 2m+2; v_0 holds for nodes 0..n_0, v_1 for
//                   n_0+1..n_1, ...; the first pair whose last node is >=
//                   nodes-1 or does not grow ends the list and holds for
//                   the remaining nodes
//   boundPerNode    element j+1: the value at node j, j = 0..nodes-1
//   boundCutoff     lower bounds only; element 1: a cutoff >= 0 below
//                   which a value is replaced by 0
// Inconsistent bounds (lower above upper at some node) or a kind outside
// this list end the run with trSetupFailed.
enum BoundKind {
  boundNone = 0,
  boundValue = 1,
  boundPiecewise = 2,
  boundPerNode = 3,
  boundCutoff = 4,
};
// Declares one bound of equation e (0-based): kind 'l' lower, 'u' upper
// (a table is created on demand), then checks e's bounds as at start-up.
// Usable once the solver's storage exists, for example from set_bounds.
void set_eq_bound(int e, char kind, double *description);
// A state is accepted only when the equations hold each unknown that sits
// at a bound: at its lower bound the residual must not push it up (F <=
// eps, the rounding level of the TOL test on the row's scale), at its
// upper bound not down (F >= -eps). The direction comes from the time
// derivative the model writes (F = R + tStepInv (c_o - c): c rises where F
// > 0). A row without a time derivative (an algebraic row, a boundary
// condition, say) has no direction: at a bound it must solve |F| <= eps,
// unless the model declares here that for equation e (0-based) c rises
// where F > 0 (sign +1) or falls (sign -1); 0 takes the declaration back.
// Usable once the solver's storage exists, for example from set_bounds.
void set_eq_orientation(int e, int sign);

// ---- model declaration: absolute scales of scheme 1's error test ----
// Declares the absolute scale of equation e (0-based): the size below which
// the value of its unknown no longer matters (in the unknown's units).
// Scheme 1's error test then uses rtol * scale as the absolute tolerance of
// e in place of the single atol (below the scale the unknown is held to
// rtol of the scale, so the accuracy follows rtol there too), unless the
// input gives atol as a list of one value per equation, which replaces
// both. Usable before the transient phase starts,
// for example from set_bounds beside the bounds; an e outside 0..neqns-1
// or a scale that is not finite and positive ends the run with
// trSetupFailed. Without effect in the theta scheme.
void set_abs_scale(int e, double scale);

// ---- model declaration: quadratures of scheme 1 ----
// Declares n quadratures Q[0..n-1], integrals dQ/dt = rate(c) that scheme
// 1 integrates with the steps, orders and error test of the unknowns
// (absolute tolerance scale, relative tolerance rtol) and interpolates like
// them at an output instant inside a step. rate(c, dQdt) gets the
// unknowns of one level (nodes*neqns values, node-major) and sets the n
// rates; it must not change the model's state. Q is the model's array,
// kept for the run: its values at the first step are the starting values
// (init_Other may set them, a continuation for example), and whenever
// update_Other or an output hook is called it holds the values at that
// level or instant. Usable before the transient phase starts (from
// set_bounds, say); without effect in the theta scheme. Illegal arguments
// end the run with trSetupFailed.
void set_quadrature(int n, double *Q, void (*rate)(const double *c, double *dQdt), double scale);

// ---- solver routines a model may call ----
// dst := src perturbed at random by up to +-a, within the bounds (src may
// be dst); before the solver's start-up it only seeds the generator. The
// draws follow the control parameter seed (0: the clock's second).
void randomize_estimate(double a, const double *src, double *dst);
// Writes the maxima of the converged Newton solves since the last call
// into out, each line starting with mark; resets them.
void pr_NRstats(FILE *out, char mark);

// ---- restart ----
// A restart reader (read_profiles) reads the profiles an earlier run's
// pr_profiles wrote into c_o and, unless steady == 1, copies them into c.
// A transient heading gives the time of the profiles: it sets t, and in a
// transient run (steady == 0) it may become the new tStart; the reader
// ends the run when that time does not lie before tOutInit and tEnd (the
// first output must still lie ahead). After moving tStart the reader calls
// tStart_moved once: the elapsed-time frame of the step control
// (direction, run length, the allowed-change coefficients and points) is
// prepared again for the new start, so that the run still ends at tEnd;
// points the new start leaves behind are reported as for a fresh run from
// that time, and the run then ends with trIllegalInput.
void tStart_moved();

// ---- termination ----
// The orderly end of a run, from any hook: the pending output of the last
// accepted level, the closing lines of the files, the job statistics and
// the code line in the .stat file; then the run ends with code (the
// framework's entry point returns it: the process's exit status). Never
// returns to its caller. A model uses its own codes (trModelFirst..trModelLast,
// trModelHighFirst..trModelHighLast) and trIllegalInput for input errors.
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
// check_signal is called: between the start-up steps, between time steps
// (also among the many output instants one step may pass), between
// steady-state attempts and after the steady state is written, in
// the input reader (also after a read that returned early because of a
// signal) and during the start-up pause. Not inside a Newton solve: the
// model's last evaluation then belongs to an accepted level, so the output
// that exitTR writes is that level's. A model may call it too, outside
// evalf. Once the orderly end (exitTR) has begun, further interrupting
// signals are noted on stderr and ignored until its files are complete;
// three of them within 5 s end the process at once with trForcedEnd (the
// code line it appends to the .stat file says the files may be
// incomplete).
extern volatile std::sig_atomic_t pendingSignal;  // signal number, 0: none
// exitTR(trSignal.code + the pending signal's number, its text); never
// returns.
[[noreturn]] void end_on_signal();
inline void check_signal() {
  if (pendingSignal != 0) end_on_signal();
}

// ---- model parameter hooks ----
// A model declares its input parameters once, as a list in its header
// (see the template's model/reacdiff.h, installed under
// <prefix>/share/dorvantic/template; demo/reacdiff/reacdiff.h in the
// source tree):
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
// must guard more than the text shows. Every floating-point parameter
// must be finite (the framework checks it first, as the condition
// isfinite(name)); one that may be infinite or NaN is declared with the
// type any_double. Exactly one .cpp of the model then
// defines PDM_FILE (the declaration file name, e.g. "demo1"),
// PDM_PARAMETERS and PDM_REQUIRED and includes "PDMpar.h", which derives
// the variables, the table below and CHECK_PAR. The framework walks the
// table for the default check, input by name and the listings.
// A double parameter for which infinite values and NaN are legal input.
typedef double any_double;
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
