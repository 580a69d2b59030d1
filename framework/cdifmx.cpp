// cdifmx: cDifMxf, the largest relative change one time step may make, as
// a function of the elapsed time tau = |t - tStart| (never signed).
// The coefficients and the point table come from the end of input; the
// transient phase selects the mode's routine once and calls it per attempt.
#include <cmath>

#include "InOut.h"
#include "dorvantic.h"
#include "driver.h"


void select_cDifMxf() {
  allowedChange.cDifMxSeg = 0;  // no segment found yet in this run
  switch (cDifMxMode) {
    case 0: allowedChange.cDifMxf = cDifMxf_const; break;
    case 1: allowedChange.cDifMxf = cDifMxf_linear; break;
    case 2: allowedChange.cDifMxf = cDifMxf_loglog; break;
    default: allowedChange.cDifMxf = cDifMxf_piecewise; break;
  }
}

double cDifMxf_const(double) { return cDifMxInit; }

namespace {

// Below the first point (t0, v0) = (tStepInit, cDifMxInit) (steps cut
// shorter than tStepInit) the function is extended. One that rises steeply
// there lies below the chord from (0, 0) to the first point: a line may
// reach 0, and an allowed change <= 0 would turn the step back; one that
// vanishes with the step (a line, or tau^slope with slope >= 1) would cut
// the steps down to nothing. Such a function is held at v0 below t0.
inline double below_first_point(double line, double tau, double t0, double v0) {
  if (tau < t0) {
    const double chord = v0 * tau / t0;
    if (!(line > chord)) return v0;
  }
  return line;
}

}  // namespace

// Through (tStepInit, cDifMxInit) and (cDifMxSpan, cDifMxEnd); one rounding.
double cDifMxf_linear(double tau) {
  return below_first_point(std::fma(allowedChange.cDifMxSlope, tau, allowedChange.cDifMxCoef), tau, tStepInit, cDifMxInit);
}

// A straight line in ln-ln coordinates through the same two points.
double cDifMxf_loglog(double tau) {
  return below_first_point(allowedChange.cDifMxCoef * std::pow(tau, allowedChange.cDifMxSlope), tau, tStepInit, cDifMxInit);
}

// Linear between the points of the table. Successive calls move forward in
// small steps, so the search starts at the segment found last time; below
// the first point the first segment is extended, beyond the last segment's
// start the last one is used, and a point's own time belongs to the segment
// that starts there.
double cDifMxf_piecewise(double tau) {
  int k = allowedChange.cDifMxSeg;
  if (k > 0 && allowedChange.cDifMxTime[k] > tau) {
    while (k > 0 && allowedChange.cDifMxTime[k] > tau) k--;
  } else {
    while (k < allowedChange.cDifMxSlots && tau >= allowedChange.cDifMxTime[k + 1]) k++;
  }
  allowedChange.cDifMxSeg = k;
  return below_first_point(allowedChange.cDifMxValue[k] + (allowedChange.cDifMxValue[k + 1] - allowedChange.cDifMxValue[k]) *
                                                (tau - allowedChange.cDifMxTime[k]) /
                                                (allowedChange.cDifMxTime[k + 1] - allowedChange.cDifMxTime[k]),
                           tau, allowedChange.cDifMxTime[0], allowedChange.cDifMxValue[0]);
}
