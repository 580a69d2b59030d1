// demo1_output.h: the state of the demonstration model's output (the
// time-dependent quantities of the copper surface written to the .tdep
// file). Defined in demo1_output.cpp; read_profiles sets tdepRestart, the
// model's output hooks use the rest.
#ifndef DEMO1_OUTPUT_H
#define DEMO1_OUTPUT_H

// Seconds per year of output (times in the .tdep file and the headings).
constexpr double SEC_PER_YEAR = 31556926.;
// ECorr's stand-in for minus infinity (no current at all), in V.
constexpr double ECORR_MINUS_INFINITY = -1e25;

// The run's code when a quantity demo1 reports (iCorr, ECorr, Int_icorr)
// is not finite, ECorr's stand-in apart: a run with such parameters is no
// success (it has 1e308 where a physical value belongs, say).
constexpr int DEMO1_NOT_FINITE = 18;

// Set by read_profiles when the profiles of a transient run were read: the
// integral Int_icorr then continues from the earlier run's .tdep file.
extern int tdepRestart;
// |Last tStep| in s of the transient profiles read (their heading); 0 when
// the file gives none.
extern double restartLastStep;
extern int initOtherCalls;  // init_Other calls so far
// Set when init_Other starts the transient output: from then on every
// profiles block carries its time, also one written before the first step
// was accepted (n = 0, as for the echo of the initial profiles).
extern int transientOutput;
extern double IntSum;       // twice Int(iCorr dt) since tIntStart, C/m^2
// Scheme 1 (outputInsideStep): Int(iCorr dt) since tIntStart in C/m^2, the
// quadrature the framework integrates, and its rate iCorr (A/m^2) at the
// level cc (the model's state, iCorr and c1Surf, stays as it was).
extern double IntIcorrQ;
void icorr_rate(const double *cc, double *dQdt);
extern double iCorrPrev;    // iCorr at the last point included in IntSum

// The corrosion potential in V for the current iCorr and c1Surf:
// A3 + RT/F ln(A4 (iCorr + Gamma A2 c1Surf)), or ECORR_MINUS_INFINITY when
// the logarithm's argument is not positive (NaN when it is NaN).
double ECorr();

#endif
