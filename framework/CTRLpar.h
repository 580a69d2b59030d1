// CTRLpar: the control parameters of the framework, in listing order.
// Users of this list define PAR(name, type, default text, listing format,
// help text) before including it. The default text is the value exactly as
// a user would type it; the variable starts with that value.
// Help texts are filled in by the input module's help table.
PAR(steady, int, 0, "%d", "")
PAR(monitor, int, 0, "%d", "")
PAR(CmntC, char, '#', "%c", "")
PAR(TOL, double, 1., "%g", "")
PAR(TOLC, double, 10., "%g", "")
PAR(Tau, double, 0.5, "%.10g", "")
PAR(NIG, double, 0.5, "%.10g", "")
PAR(nIterM, int, 7, "%d", "")
PAR(tStart, double, 0., "%.12g sec", "")
PAR(tEnd, double, 36000., "%.12e sec", "")
PAR(tStepInit, double, 0.001, "%.8g sec", "")
PAR(maxScale, double, 1.1, "%g", "")
PAR(tOutInit, double, 1800., "%.12e sec", "")
PAR(tOutMulF, double, 1.4, "%.10g", "")
PAR(nOutOTH, int, -20, "%d", "")
PAR(sepProf, int, 1, "%d", "")
PAR(echoInit, int, 0, "%d", "")
PAR(strict, int, -1, "%d", "")
PAR(cDifMxMode, int, 0, "%d", "")
PAR(cDifMxInit, double, 1., "%.8g", "")
