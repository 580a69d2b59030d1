// CTRLpar: the control-parameter variables (each starting with its
// default), their help texts, the declaration table the input module walks
// and the control parameters' 'Required' checks made at the end of input.
// Used by the input reader and the listings (InOut_*.cpp).
#include <cmath>

#include "InOut.h"
#include "dorvantic.h"

// ---- help texts: lines of three leading blanks, each ending in '\n' ----
#define HELP_steady                                                              \
  "   0 - The main purpose of this program - the time-dependent (transient)\n"    \
  "       solution of coupled reaction-diffusion equations in one spatial\n"      \
  "       variable; all control parameters are used.\n"                          \
  "   1 - Steady state only, computed with the same evalf as the transient\n"     \
  "       solution. Valid when the PDM's evalf scales every time-derivative\n"    \
  "       contribution to F[k] and B[k][k] by the global tStepInv (= 1/tStep),\n" \
  "       which is set to 0. Time is set to t=tStart. Only steady, TOL, TOLC,\n"  \
  "       sepProf(=-1), echoInit, init_from_file, cDiffMfExcl and tStart\n"       \
  "       may have effect.\n"                                                    \
  "   2 - A steady state first, then used in the same run as the initial\n"       \
  "       state of a transient solution (e.g. to check the stability of\n"       \
  "       that steady state).\n"
// check_ctrl_PAR accepts -1 to 39 for this parameter, whatever steady is, because the test comes
// before the early return for steady-state runs.
#define HELP_monitor                                                             \
  "   The amount of diagnostic on-screen output for a transient run:\n"           \
  "  -1 - only t at every pr_Other output time;\n"                               \
  "   0 - also cDiffM at the regular pr_Other output times;\n"                    \
  "   1 - after each time step: t, cDiffM, tStep, the number of attempts and\n"   \
  "       the total of NR iterations of all attempts, where\n"                   \
  "       cDiffM = (MAX over j and e of |c[j][e]-c_o[j][e]|)/cAVmax and\n"        \
  "       cAVmax = (MAX over j and e of |c[j][e]| and |c_o[j][e]|),\n"            \
  "       e running over the non-excluded equations only;\n"                     \
  "   2 - per NR iteration a line with the iteration number, (fresidT),\n"        \
  "       fresidM with its node and equation, (cresidT), cresidM with its\n"     \
  "       node and equation; then a line starting with t, cDiffM, tStep and\n"   \
  "       Scale = next_tStep/tStep; plus details of repeated attempts;\n"        \
  "   3 - as 2, plus a line giving where cDiffM occurs and the maxima of\n"       \
  "       |c_o| and |c| over all nodes and non-excluded equations; with a\n"     \
  "       non-empty cDiffMfExcl one more line with cDiffMExcl and the maxima\n"  \
  "       of |c_o| and |c| of the excluded equations;\n"                         \
  "  10, 20, 30 - as 1, 2, 3, without the pause at the start of a run that\n"    \
  "       allows the explanation of the output to be read.\n"                    \
  "   Except for -1, the (last) line continues with the cumulative numbers of\n" \
  "   time steps, attempts (runband calls) and NR iterations (including\n"       \
  "   unsuccessful attempts). For monitor>0 it ends with cDiffM extrapolated\n"  \
  "   to the interval between two consecutive profile output times (an\n"       \
  "   estimate of the largest relative change between consecutive profiles;\n"  \
  "   estimates much larger than the real differences indicate numerical\n"     \
  "   noise or oscillations). For monitor>0 the output written into the two\n"  \
  "   main output files is flagged by extra lines containing \"<outOTH>\" or\n" \
  "   \"<out[ n]>\".\n"
// Example with CmntC = '#': a line "## tEnd = 5" is read as "tEnd = 5", while "%tEnd = 5" is
// ignored. After an input line sets CmntC to '%', the two prefixes swap roles for the lines that
// follow.
#define HELP_CmntC                                                              \
  "   Character with a dual (complementary, contrary) role:\n"                   \
  "   In all output files it marks the beginning of comment lines (lines\n"      \
  "   that would not be plotted). In the input file and in the dialogue any\n"  \
  "   number of its occurrences at the beginning of an input line count as\n"   \
  "   white space, while any other character than CmntC or a space at the\n"    \
  "   beginning of a line comments the line out (it is ignored). CmntC may\n"   \
  "   be reset in an input file repeatedly, to switch blocks of lines\n"        \
  "   prefixed with different characters on or off; only the last value read\n" \
  "   is used as the comment character of the output files.\n"
// Either test alone ends the iteration. Example: one equation, 41 nodes, no exclusions and the
// defaults TOL = 1, TOLC = 10 give cresidT < 10*1*1*41*2e-16 = 8.2e-14, or fresidT < 41*2e-16 =
// 8.2e-15. Both limits grow with the number of nodes because the residuals are totals.
#define HELP_TOL                                    \
  "   Successful NR convergence condition:\n"        \
  "\t if cresidT < TOLC*TOL*(#equations-Nexcl)*#nodes*2e-16 OR fresidT < " \
  "TOL*#nodes*2e-16\n"
// TOLC enters the cresidT test only: raising it from 10 to 100 loosens that limit tenfold and
// leaves the fresidT limit as it was, whereas TOL moves both.
#define HELP_TOLC "   See help for TOL\n"
// Tau is the weight of the old level. The reacdiff model's evalf shows the convention: it
// evaluates its terms at Tau*c_o + (1-Tau)*c, so Tau = 0 uses the new level alone. A model that
// swapped the weights would contradict this text.
#define HELP_Tau                                                                \
  "   \"Implicitness\" of the differencing scheme (in time; 0 <= Tau <= 1):\n"   \
  "\t\t 0\tfully implicit\n"                                                     \
  "\t\t 0.5\tCrank-Nicholson\n"                                                  \
  "\t\t 1\texplicit\n"                                                           \
  "   Preferably use Tau = 0.5; if there are problems, try Tau < 0.5;\n"        \
  "   in some cases, Tau = 0 may be the best.\n"
#define HELP_NIG                                                                      \
  "   New Initial Guess extrapolation factor (-0.5<=NIG<=1) for the next time step:\n" \
  "   c_New_Initial_Guess = c + NIG * Scale * (c - c_previous);\n"                     \
  "   where Scale = (t_new - t) / (t - t_previous),\n"                                 \
  "   and t & c are the current time and the unknown variable value, respectively\n"
#define HELP_nIterM \
  "   Desired (\u2248 maximum) number of NR iterations in runband() in each attempt\n"
#define HELP_tStart "   Initial time (start of transient simulation)\n"
// tEnd may lie below tStart, in which case the run goes backwards in time. The checks therefore
// compare signs of differences instead of requiring tEnd > tStart; a model can be stricter in its
// own list, as reacdiff is.
#define HELP_tEnd "   Final time (end of transient simulation)\n"
// This is a magnitude: the direction comes from the sign of tEnd-tStart, so it stays positive for
// a backward run too. Zero passes the check only with scheme = 1.
#define HELP_tStepInit "   Magnitude of the initial time step tStep\n"
// Only growth is limited, and the value must exceed 1 or steps could never lengthen. With the
// default 1.1 a tenfold longer step takes at least 25 steps, since 1.1^24 is about 9.8.
#define HELP_maxScale                                         \
  "   Maximum allowed ratio of two consecutive time steps,\n" \
  "   i.e., maximum of 'Scale' defined in the description of the control parameter NIG\n"
// It must lie strictly beyond tStart in the direction of the run and not beyond tEnd. Example of a
// backward run with tStart = 100, tEnd = 0, tOutInit = 90: (90-100)*(0-100) = 1000 > 0 and
// (0-90)*(0-100) = 9000 >= 0, so both checks pass. Equal tStart and tEnd make the first product 0
// and fail.
#define HELP_tOutInit "   Initial time (tOut) for c profiles output\n"
// Example with tOutMulF = 2: after outputs at 10 and 30 the next ones fall at 30 + 20*2 = 70 and
// 70 + 40*2 = 150. A factor of 1 gives equal intervals, and one below 1 makes them shrink.
#define HELP_tOutMulF                                                                \
  "   Rate of increase of the time interval between subsequent c profiles outputs:\n" \
  "   Next_tOut = tOut + (tOut - previous_tOut) * tOutMulF\n"
// The magnitude is the number of parts an interval is cut into: the default -20 gives 19 instants
// in between, and 1 or -1 gives none. Zero has no meaning here and is refused.
#define HELP_nOutOTH                                                          \
  "   pr_Other() is called at |nOutOTH|-1 regularly spaced time instants\n"    \
  "   between 2 consecutive tOut (can be used for additional, time-dependent\n" \
  "   output, placed into the .tdep output file).\n"                          \
  "   If nOutOTH<0, pr_Other calls MAY NOT be exactly equidistant in time.\n"
// With -1 the null device takes the place of the files, so a model's pr_profiles can write to
// profFile without testing this setting.
#define HELP_sepProf                                                    \
  "   0 - Concentration profiles for all output times will be placed\n" \
  "\t into a single output file.\n"                                     \
  "   1 - Profiles for each time will be placed into a separate file.\n" \
  "  -1 - No profiles file created. In addition, no .diag file created.\n"
#define HELP_echoInit                                                                       \
  "   Output of initial profiles (after possible reinitialization, see init_from_file):\n" \
  "   0 - Disabled\n"                                                                       \
  "   1 - Initial profiles are written out into an output file with the extension 0\n"
// A negative value also makes check_ctrl_PAR return before it looks at the cDifMx settings, so
// those may then hold values that would otherwise be refused.
#define HELP_strict                                                               \
  "   strict < 0: cDifMxf(t) is not used at all to determine the next tStep,\n"    \
  "               whose growth is limited only by nIterM (the fastest runs,\n"     \
  "               sometimes with good enough results);\n"                         \
  "   strict = 0: cDiffM usually does not exceed cDifMxf(t) by much;\n"            \
  "   strict = 1: cDiffM <= cDifMxf(t) is strictly enforced.\n"                    \
  "   cDiffM is the largest magnitude of the change of all non-excluded\n"         \
  "   c[][]/cAVmax over the whole tStep (see monitor=1); cresidM is the same\n"    \
  "   quantity for one NR iteration. cDifMxf(t) is determined by cDifMxMode,\n"    \
  "   cDifMxInit and, where applicable, cDifMxPi (i=1,...,cDifMxMode-2) and\n"     \
  "   cDifMxEnd.\n"
// In the example, mode 5 means two end values plus 5-2 = 3 inner points, giving the sequence 1e-5,
// 1e-4 at 10 s, 0.01 at 1e3 s, 0.1 at 1e5 s and finally 1. The inner points are not checked in
// this file; prepare_cDifMxf reports missing or misordered ones.
#define HELP_cDifMxMode                                                                  \
  "   Type of cDifMxf(t), i.e. of the interpolation between cDifMxInit and cDifMxEnd:\n" \
  "   0 - the largest allowed change in c is constant, equal to cDifMxInit;\n"           \
  "   1 - linear interpolation;\n"                                                       \
  "   2 - log-log linear: ln(cDifMxf) is a linear function of ln(|t|);\n"                \
  "  >2 - piecewise linear: cDifMxMode is the number of all time instants,\n"            \
  "       including the initial and final ones (values cDifMxInit and\n"                \
  "       cDifMxEnd); the cDifMxMode-2 inner points are the parameters\n"               \
  "       cDifMxP1 ... cDifMxP{cDifMxMode-2}, each a comma-separated pair of\n"        \
  "       time (in sec) and value of cDifMxf, with no spaces around the comma.\n"       \
  "       Example:\n"                                                                    \
  "\t\tcDifMxInit = 1e-5\n"                                                              \
  "\t\tcDifMxP3 = 1e5,0.1\n"                                                             \
  "\t\tcDifMxP1 = 10.,1e-4\n"                                                            \
  "\t\tcDifMxEnd = 1.\n"                                                                 \
  "\t\tcDifMxMode = 5\n"                                                                 \
  "\t\tcDifMxP2 = 1e3,0.01\n"                                                            \
  "       The order of input lines does not matter, but the times of\n"                 \
  "       cDifMxP{i} must increase with i if tEnd>tStart and decrease with i\n"        \
  "       if tEnd<tStart.\n"
// The value is tied to the end of the first step, not to tStart. In mode 2 with tStart = 0 the
// start itself would need ln(0).
#define HELP_cDifMxInit "   Value of cDifMxf at t = tStart+sign(tEnd-tStart)*tStepInit\n"
#define HELP_seed                                                              \
  "   Seed of the randomised solution estimates of the steady phase:\n"       \
  "   0 - the clock's second at the first randomised estimate of the run;\n"  \
  "   any other value - that value. Every randomised estimate of the run is\n" \
  "   drawn from this seed; a run that randomised writes the seed into its\n"  \
  "   .stat and .diag files, and the same seed repeats the run exactly.\n"

// The choice also changes the input checks: scheme 1 permits tStepInit = 0 and adds the tests of
// rtol, atol and maxOrder. The range checks of Tau, NIG, maxScale, nIterM and strict apply to both
// schemes, even where the settings have no effect.
#define HELP_scheme                                                              \
  "   Time integration of a transient run:\n"                                    \
  "   0 - the theta scheme (Tau, NIG, maxScale, nIterM, strict and cDifMx*\n"    \
  "       set the steps);\n"                                                     \
  "   1 - variable-order, variable-step BDF (orders 1 to maxOrder) with a\n"     \
  "       local error test set by rtol and atol; Tau is taken as 0, and NIG,\n"  \
  "       maxScale, nIterM, strict and cDifMx* have no effect. The first\n"     \
  "       step is chosen from the tolerances and error-tested like all\n"      \
  "       others; tStepInit > 0 is an upper bound for it, 0 leaves it free.\n"
// Example: rtol = 1e-4, atol = 1e-9 and c = 1e-6 allow an error of 1e-10 + 1e-9 = 1.1e-9, so atol
// decides for small values; at c = 1 the limit is about 1e-4 and rtol decides.
#define HELP_rtol                                                                \
  "   Relative tolerance of the local error test of scheme 1: the estimated\n"  \
  "   local error of every unknown c must stay below rtol*|c| + atol\n"         \
  "   (equations in cDiffMfExcl are left out of the test).\n"
#define HELP_atol                                                                \
  "   Absolute tolerance of the local error test of scheme 1, in the units\n"   \
  "   of the unknowns (see rtol): one value, or one value > 0 per equation in\n" \
  "   the model's order, comma separated (e.g. 1e-12,1e-6,1e-12). rtol times\n" \
  "   an absolute scale the model declares for an equation replaces the\n"     \
  "   single value there; the values in use are listed at the end of .par.\n"
// Order 1 is the implicit Euler formula. BDF formulas above order 6 are unstable, so the upper
// limit cannot simply be raised.
#define HELP_maxOrder "   Highest order (1 to 5) of the BDF formulas of scheme 1\n"

// The three hand-written parameters' help texts have no final newline.
const char helpCDifMxEnd[] =
    "   Value of cDifMxf at t = tEnd (used only for cDifMxMode>0)";
// In the example three equations are left out; a model with 10 equations would then use 10-3 = 7
// as the equation count in the cresidT limit described under TOL.
const char helpCDiffMfExcl[] =
    "   'Exclusion list' of the indices of equations (dependent variables c)\n"
    "   that are not used in cresidT/M and fresidT/M in NR iterations, nor, in\n"
    "   transient runs, in the relative change cDiffM: only the c not in the\n"
    "   list contribute to these error indicators. The list is comma\n"
    "   separated and preceded by the number of indices (Nexcl) and a colon,\n"
    "   with no spaces, e.g.  cDiffMfExcl = 3:2,3,9\n"
    "   An empty list means that all c are used.";
// A model's read_profiles may do more than replace values: the one in reacdiff also moves tStart
// to the time found in a transient heading, so the continued run starts where the profile was
// taken.
const char helpInitFromFile[] =
    "   Name of file containing the initial profiles; if non-NULL, the\n"
    "   PDM's read_profiles() is invoked just after Initialize() and\n"
    "   overwrites the initial profiles set there. This serves to continue an\n"
    "   interrupted run, possibly with changed parameters, from the last good\n"
    "   profile output file.";

// ---- the variables ----
#define PAR(name, type, def, fmt, help) type name = def;
#include "CTRLpar.h"
#undef PAR

// This variable and the next two are defined by hand and have no entry in ctrlPar, so code that
// walks the table does not reach them. Each needs its own handling for help, input, reset and
// checks.
double cDifMxEnd = 1.0;
// Starts as null, being a global without initialiser, and null stands for no list. The text may
// later be allocated by the reader; inputState.cDiffMfExclOwned records whether it may be freed,
// and the same arrangement holds for init_from_file.
char *cDiffMfExcl;
char *init_from_file;

// ---- the declaration table ----
#define PAR(name, type, def, fmt, help) \
  {#name, #type, #def, fmt, help, static_cast<void *>(&name), 0},
// Separates the name shown to the user from the C++ variable, for cases where the two must differ;
// the stored address still leads to the variable.
#define PARX_NAMED(var, text, type, def, fmt, help) \
  {text, #type, #def, fmt, help, static_cast<void *>(&var), 0},
// The list that defined the variables is expanded again, so table and variables cannot disagree in
// name, type or default. Example: PAR(tStepInit, double, 0.001, ...) first became "double
// tStepInit = 0.001;" and here becomes an entry with the texts "tStepInit", "double" and "0.001"
// and the variable's address. Entry order is list order.
const ParDecl ctrlPar[] = {
#include "CTRLpar.h"
};
#undef PARX_NAMED
#undef PAR
// A const at namespace scope is normally private to its source file. The extern declarations in
// InOut.h, included above, are what make this count and the table visible to other sources.
const int ctrlParCount = static_cast<int>(sizeof ctrlPar / sizeof ctrlPar[0]);
// For the third expansion each PAR entry turns into "+1", so the list becomes a sum that counts
// them.
#define PAR(name, type, def, fmt, help) +1
// PARX entries expand to nothing and are not counted. The sum is therefore the index of the first
// PARX entry, provided they all follow the PAR entries: three PAR lines followed by two PARX lines
// give 3.
#define PARX(name, type, def, fmt, help)
// The initialiser runs through the included list up to the lone semicolon below it; the leading 0
// keeps it a valid expression even if nothing is counted.
const int ctrlParFirstAdded = 0
#include "CTRLpar.h"
    ;
#undef PARX
#undef PAR

// ---- 'Required' checks after input ----
using std::isfinite;
// The semicolon is part of the macro, so uses carry none. This matters in the if/else on tStepInit
// below: an extra semicolon after the first REQ would end the if and leave the else without a
// partner. #cond passes the condition as written, spaces included, as the text for the report.
#define REQ(cond) bad |= required_check((cond), #cond);
// For conditions whose C++ spelling differs from what the user knows: the variable absTol is
// reported as atol, a name the C library already uses for a function.
#define REQ_NAMED(cond, text) bad |= required_check((cond), text);
// Returns nonzero when any condition failed. Failures are collected with |=, which does not
// short-circuit, so one call tests all conditions that apply instead of stopping at the first.
// Early returns skip groups of settings the run does not use, and they return bad so that earlier
// failures are kept.
int check_ctrl_PAR() {
  int bad = 0;
  // This range check has to precede the test of steady & 1 below. Of the legal values only 1 has
  // the low bit set; an illegal 3 also takes that early return, but bad is already set by then.
  REQ(steady>=0&&steady<=2)
  REQ(monitor>=-1&&monitor<40)
  REQ(TOL>1e-300)
  REQ(TOLC>0.)
  // Every number must be finite: an infinite tEnd passed every other check
  // and ran until t overflowed, an infinite maxScale made the steps NaN.
  bad |= check_finite_PAR(ctrlPar, ctrlParCount);
  // cDifMxEnd is not in ctrlPar, so check_finite_PAR has not seen it. The using declaration above
  // lets the reported condition read isfinite(cDifMxEnd), without std::.
  REQ(isfinite(cDifMxEnd))
  if (steady & 1) return bad;  // the transient settings are not used
  // An if/else is used instead of one combined condition so that the reported text states the
  // exact rule for the chosen scheme.
  if (scheme == 1)
    REQ(tStepInit>=0.)  // 0: the first step is left to the error control
  else
    REQ(tStepInit>0.)
  REQ((tOutInit-tStart)*(tEnd-tStart)>0.)
  REQ((tEnd-tOutInit)*(tEnd-tStart)>=0.)
  REQ(maxScale>1.)
  REQ(tOutMulF>0.)
  REQ(Tau>=0.&&Tau<=1.)
  REQ(NIG>=-0.5&&NIG<=1.)
  REQ(nOutOTH!=0)
  REQ(nIterM>2)
  REQ(strict>=-1&&strict<=1)
  REQ(sepProf>=-1&&sepProf<=1)
  REQ(scheme==0||scheme==1)
  if (scheme == 1) {
    // rtol must be strictly positive while atol may be 0, which leaves a purely relative test.
    REQ(rtol>0.)
    REQ_NAMED(absTol>=0., "atol>=0.")
    REQ(maxOrder>=1&&maxOrder<=5)
  }
  // The default strict = -1 ends here, so the settings below are examined only when the user asks
  // for step control by cDifMxf.
  if (strict < 0) return bad;  // cDifMxf is not used
  // Mode 2 works with ln(|t|), which has no value at t = 0, so the run must not pass through zero:
  // tStart = -10 with tEnd = 100 gives a product of -1000 and is refused. A run that starts or
  // ends at 0 gives 0 and is accepted. Negative modes match none of the alternatives.
  REQ(cDifMxMode==0 || cDifMxMode==1 || (cDifMxMode==2 && tEnd*tStart>=0.) || cDifMxMode>2)
  REQ(cDifMxInit>0.)
  if (cDifMxMode != 0) REQ(cDifMxMode==0 || cDifMxEnd>0.)
  return bad;
}
#undef REQ_NAMED
#undef REQ
