// demo1_grid: the grid, the initial profiles and the bounds of the
// demonstration model (hooks generate_grid, Initialize and set_bounds,
// called once each by the start-up sequence in this order).
//
// The domain is medium 1 (0 <= x <= L1, next to the copper) followed by
// medium 2 (L1 <= x <= L1 + L2). One geometric progression of steps spans
// both: fine at the metal, where the gradients are steep, and widening by
// the quotient f towards the far boundary. Node interv1 lies exactly on the
// interface and node nIntervals on x = L1 + L2.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "demo1_model.h"
#include "demo1_output.h"

double *x;
int nIntervals;
double f, fPlus1, fSquare;
double epsReg[3], s2Reg[3];
double *cArr, *c_oArr;
double *Fres, *Ablk, *Bblk, *Cblk;
double *lowerBounds[NEQ], *upperBounds[NEQ];
double tMid, tIntStart, stepPrev;

namespace {

constexpr double kPrecipitateScale = 1e-3;  // mol/m^3 of total volume
constexpr double kDissolvedScale = 1e-7;    // mol/m^3, also of the sorbed copper

// Bound records (kind first); they must outlive the run, the solver reads
// their values at every use.
double lowerZero[2] = {boundValue, 0.};     // non-negative
double lowerO2[2] = {boundCutoff, 0.};      // zero cutoff at ZERO
double upperZero[2] = {boundValue, 0.};     // held at 0 in the reduced models
double upperSorb[5] = {boundPiecewise, 0., 0., 0., 0.};  // s2max up to interv1, 0 beyond

// frmt is handed one double at a time: it must be '%', flags, width and
// precision digits, an optional 'l' and the conversion letter, and nothing
// more. A second conversion, '*', %s or %n reads arguments that are not
// there (a crash, a width of billions filling the disk), %Lg NaN data.
// (Leading blanks are printed as they are: an Initialize called again
// finds the blank of the first call.)
bool one_double_conversion(const char *f) {
  f += strspn(f, " ");
  if (*f++ != '%') return false;
  f += strspn(f, "-+ #0");
  f += strspn(f, "0123456789");
  if (*f == '.') f += 1 + strspn(f + 1, "0123456789");
  if (*f == 'l') f++;
  return *f != '\0' && strchr("efgEG", *f) != nullptr && f[1] == '\0';
}

}  // namespace

void generate_grid() {
  // (The sum of two large interval counts must not wrap.)
  nodes = vector_count("dvector", interv1 + 1LL + interv2, "doubles");
  nIntervals = nodes - 1;
  x = dvector(nodes);

  // f solves (f^nIntervals - 1) / (f^interv1 - 1) = (L1 + L2) / L1. The
  // fixed-point map converges to it from either side (f = 1 repels it when
  // medium 2's steps are the wider ones). Starting above the root keeps
  // every power below f^nIntervals, so this start cannot overflow for any
  // grid whose node positions are themselves representable.
  double fOld = std::min(3., std::exp(700. / nIntervals));
  double fNew;
  for (;;) {
    fNew = std::pow(1. + (std::pow(fOld, interv1) - 1.) * (L1 + L2) / L1,
                    1. / nIntervals);
    double d = std::fabs(fOld - fNew);
    if (d <= 5e-17 || std::isnan(d)) break;
    fOld = fNew;
  }
  f = fNew;

  x[0] = 0.;
  if (nodes > 1) x[1] = f;
  for (int j = 2; j < nodes; j++) x[j] = x[j - 1] * f;
  double h = L1 / (x[interv1] - 1.);
  for (int j = 1; j < nodes; j++) x[j] = (x[j] - 1.) * h;
  // Medium 2 with few intervals far wider than medium 1's can ask for
  // f^nIntervals beyond the double range; no grid can be built then. Nor
  // when the first step is so small that the coefficients 2 f^2 / h0^2 of
  // the second differences overflow (h0 below about 1e-154 m): every
  // residual would be NaN at the first step.
  if (!(f > 1. && std::isfinite(x[nIntervals]) && x[nIntervals] > x[nIntervals - 1] &&
        std::isfinite(2. * f * f / (x[1] * x[1]))))
    exitTR(17, "Grid: the steps do not fit into the double range; "
               "use fewer intervals in medium 1 or more in medium 2");
  fPlus1 = f + 1.;
  fSquare = f * f;

  fprintf(listFile, "%c Grid: initial x step = %g m\n", CmntC, x[1]);
  fprintf(listFile, "%c       quotient f = %g\n", CmntC, f);
  fprintf(listFile, "%c       rightmost x step in medium 1 = %g m\n", CmntC,
          x[interv1] - x[interv1 - 1]);
  fprintf(listFile, "%c       rightmost x step = %g m\n", CmntC,
          x[nIntervals] - x[nIntervals - 1]);
}

void Initialize(double *cInit, double *c_oInit) {
  size_t len = strlen(frmt);
  if (len == 0 || strchr("efgEG", frmt[len - 1]) == nullptr)
    exitTR(16, "Illegal input: frmt  must end with e,f,g,E or G");
  if (!one_double_conversion(frmt))
    exitTR(16, "Illegal input: frmt  must be one conversion of a double, such as %.8g");
  // Every number of the output is then preceded by a blank. The input
  // checks leave room for it; never write past the reserved characters.
  if (len > sizeof frmt - 2) len = sizeof frmt - 2;
  memmove(frmt + 1, frmt, len);
  frmt[0] = ' ';
  frmt[len + 1] = '\0';

  tMid = tIntStart = tStart;
  stepPrev = 0.;
  // The interface node owns half a step h in medium 1 and half a step f*h
  // in medium 2: its porosity and sorption capacity are volume averages.
  double eps2f = f * eps2;
  epsReg[REG_MED1] = eps1A;
  epsReg[REG_MED2] = eps2;
  epsReg[REG_IFACE] = (eps1A + eps2f) / (1. + f);
  s2Reg[REG_MED1] = s2max;
  s2Reg[REG_MED2] = 0.;
  s2Reg[REG_IFACE] = eps1A * s2max / (eps1A + eps2f);
  cArr = cInit;
  c_oArr = c_oInit;

  // O2 uniform in each medium; the interface holds the amount-weighted
  // mean. No copper anywhere yet.
  double cIface = (eps1A * Cmed1 + eps2f * Cmed2) / (eps1A + eps2f);
  for (int j = 0; j < nodes; j++) {
    double o2 = j < interv1 ? Cmed1 : (j == interv1 ? cIface : Cmed2);
    double *cj = cInit + j * NEQ, *coj = c_oInit + j * NEQ;
    cj[U_O2] = coj[U_O2] = o2;
    for (int e = 1; e < NEQ; e++) cj[e] = coj[e] = 0.;
  }
  // The solver has no bounds yet at this point, so this perturbs nothing:
  // the steady-state phase starts from the profiles above.
  if (steady != 0) randomize_estimate(0.5 * (Cmed1 + Cmed2), c_oInit, cInit);
}

void set_bounds(double ***lower, double ***upper, double *F, double *A,
                double *B, double *C) {
  Fres = F;
  Ablk = A;
  Bblk = B;
  Cblk = C;

  lowerO2[1] = ZERO;
  upperSorb[1] = s2max;
  upperSorb[2] = interv1;
  for (int e = 0; e < NEQ; e++) {
    lowerBounds[e] = lowerZero;
    upperBounds[e] = nullptr;
  }
  // O2 values below ZERO are numerical noise of a vanishing profile.
  if (ZERO != 0. && onlyCuI == 0) lowerBounds[U_O2] = lowerO2;
  switch (onlyCuI) {
    case 0:
      upperBounds[U_SORB] = upperSorb;
      break;
    case 1:  // only the two Cu(I) forms may leave 0
      upperBounds[U_O2] = upperBounds[U_CUII] = upperZero;
      upperBounds[U_CUII_P] = upperBounds[U_SORB] = upperZero;
      break;
    default:  // 2: only dissolved Cu(I) may leave 0
      for (int e = 0; e < NEQ; e++)
        if (e != U_CUI) upperBounds[e] = upperZero;
      break;
  }
  // The reduced models carry no oxygen: zero at the far boundary too.
  if (onlyCuI != 0) Cmed2 = 0.;
  *lower = lowerBounds;
  *upper = upperBounds;
  // The precipitates (up to about 5e-3 and 0.07 mol/m^3) dissolve node by
  // node, each ending in a kink of max(c - csat, 0): held to rtol of 1e-3
  // mol/m^3 where they are smaller, scheme 1's steps no longer resolve
  // each kink, while iCorr and Int_icorr keep their accuracy.
  // The dissolved species (and the sorbed copper) are followed far down:
  // iCorr at 100 years and later comes from the vanishing O2 at the surface.
  for (int e : {U_O2, U_CUI, U_CUII, U_SORB}) set_abs_scale(e, kDissolvedScale);
  set_abs_scale(U_CUI_P, kPrecipitateScale);
  set_abs_scale(U_CUII_P, kPrecipitateScale);
  // Int_icorr in C/m^2: its absolute errors add up over the whole run,
  // 1e-9 of them stay far below what is written.
  set_quadrature(1, &IntIcorrQ, icorr_rate, 1e-9);
}
