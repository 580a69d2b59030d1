// CTRLpar: the control parameters of the framework, in listing order.
// Users of this list define PAR(name, type, default, listing format, help)
// before including it. The default is written exactly as a user would type
// it (#default is the text check_PAR_format tests); the variable starts with
// that value. An e-notation listing format is listed trimmed. The help
// texts (HELP_...) are defined in CTRLpar.cpp, where the table is built.
// Append new parameters as PARX entries at the end. PARX_NAMED(variable,
// input name, ...) is one whose input name is already taken at global scope
// (atol is also the C library's function); users that do not define it get
// it as PARX(variable, ...).
PAR(steady, int, 0, "%d", HELP_steady)
PAR(monitor, int, 0, "%d", HELP_monitor)
PAR(CmntC, char, '#', "%c", HELP_CmntC)
PAR(TOL, double, 1., "%g", HELP_TOL)
PAR(TOLC, double, 10., "%g", HELP_TOLC)
PAR(Tau, double, 0.5, "%.10g", HELP_Tau)
PAR(NIG, double, 0.5, "%.10g", HELP_NIG)
PAR(nIterM, int, 7, "%d", HELP_nIterM)
PAR(tStart, double, 0., "%.12g sec", HELP_tStart)
PAR(tEnd, double, 36000., "%.12e sec", HELP_tEnd)
PAR(tStepInit, double, 0.001, "%.8g sec", HELP_tStepInit)
PAR(maxScale, double, 1.1, "%g", HELP_maxScale)
PAR(tOutInit, double, 1800., "%.12e sec", HELP_tOutInit)
PAR(tOutMulF, double, 1.4, "%.10g", HELP_tOutMulF)
PAR(nOutOTH, int, -20, "%d", HELP_nOutOTH)
PAR(sepProf, int, 1, "%d", HELP_sepProf)
PAR(echoInit, int, 0, "%d", HELP_echoInit)
PAR(strict, int, -1, "%d", HELP_strict)
PAR(cDifMxMode, int, 0, "%d", HELP_cDifMxMode)
PAR(cDifMxInit, double, 1., "%.8g", HELP_cDifMxInit)
// Parameters added to the original set: PARX entries (a user that does not
// define PARX gets them as PAR), listed after the hand-written cDifMxEnd,
// cDiffMfExcl and init_from_file, so the original listing stays a prefix.
#ifndef PARX
#define PARX PAR
#define CTRLPAR_PARX_LOCAL
#endif
#ifndef PARX_NAMED
#define PARX_NAMED(var, text, type, def, fmt, help) PARX(var, type, def, fmt, help)
#define CTRLPAR_PARX_NAMED_LOCAL
#endif
PARX(seed, int, 0, "%d", HELP_seed)
PARX(scheme, int, 0, "%d", HELP_scheme)
PARX(rtol, double, 1e-4, "%.10g", HELP_rtol)
PARX_NAMED(absTol, "atol", double, 1e-12, "%.10g", HELP_atol)
PARX(maxOrder, int, 5, "%d", HELP_maxOrder)
#ifdef CTRLPAR_PARX_NAMED_LOCAL
#undef PARX_NAMED
#undef CTRLPAR_PARX_NAMED_LOCAL
#endif
#ifdef CTRLPAR_PARX_LOCAL
#undef PARX
#undef CTRLPAR_PARX_LOCAL
#endif
