// demo1_model.h: the model state that the hooks of the demonstration model
// share (grid, region tables, derived constants, the surface current and
// the storage addresses the framework handed over). Included by the grid
// and equation sources, the model output (pr_profiles, init_Other,
// update_Other, pr_Other) and the restart reader (read_profiles).
// Everything here is process-wide and lives for the whole run; the names
// are part of the model's internal interface, so keep them stable.
#ifndef DEMO1_MODEL_H
#define DEMO1_MODEL_H

#include "demo1.h"

// ---- unknowns of a node, in storage order (c[j * NEQ + e]) ----
constexpr int NEQ = 6;
enum Demo1Unknown {
  U_O2 = 0,     // dissolved O2, mol/m^3 of pore water
  U_CUI = 1,    // dissolved Cu(I), mol/m^3 of pore water
  U_CUII = 2,   // dissolved Cu(II), mol/m^3 of pore water
  U_CUI_P = 3,  // precipitated Cu(I), mol/m^3 of total volume
  U_CUII_P = 4, // precipitated Cu(II), mol/m^3 of total volume
  U_SORB = 5    // sorbed Cu(II), mol/m^3 of total volume
};

// Column k of a profiles file holds unknown profileColumn[k]: O2, Cu(I)
// dissolved, Cu(I) precipitated, Cu(II) dissolved, Cu(II) precipitated,
// Cu(II) sorbed (written by pr_profiles, read back by read_profiles).
constexpr int profileColumn[NEQ] = {U_O2, U_CUI, U_CUI_P, U_CUII, U_CUII_P, U_SORB};

// ---- reading files back (read_profiles, init_Other) ----
// Line buffers hold 119 characters with the line end.
constexpr int MAXLETT = 120;
// Closes fp and ends the run for a line that does not fit the buffer.
[[noreturn]] void line_too_long(FILE *fp);
// Closes fp and ends the run (code DEMO1_READ_FAILED) for a read of path
// that failed (an I/O error), which must not pass for the end of the file.
[[noreturn]] void read_failed(FILE *fp, const char *path);
constexpr int DEMO1_READ_FAILED = 19;

// ---- grid (generate_grid) ----
// x[j]: position of node j in m; x[0] = 0, x[interv1] = L1 (the interface
// of the two media), x[nIntervals] = L1 + L2 (the last node). Consecutive
// steps grow by the quotient f: x[j+1] - x[j] = f * (x[j] - x[j-1]).
extern double *x;
extern int nIntervals;  // interv1 + interv2; nodes = nIntervals + 1
extern double f;        // quotient of consecutive steps, > 1
extern double fPlus1;   // f + 1
extern double fSquare;  // f * f

// ---- regions (Initialize) ----
// Index REG_MED1 is medium 1, REG_MED2 medium 2, REG_IFACE the interface
// node interv1, whose half cells lie in both media (weights 1 and f).
enum Demo1Region { REG_MED1 = 0, REG_MED2 = 1, REG_IFACE = 2 };
extern double epsReg[3];  // porosity accessible to the solution
extern double s2Reg[3];   // sorption capacity, mol/m^3 (0 in medium 2)

// ---- storage handed over by the framework ----
extern double *cArr;    // c as Initialize received it (current iterate)
extern double *c_oArr;  // c_o as Initialize received it (last level);
                        // the same array as cArr when steady = 1
extern double *Fres;    // residuals of the node being evaluated (set_bounds)
extern double *Ablk;    // dF/dc of the previous node, row-major NEQ x NEQ
extern double *Bblk;    // dF/dc of the same node
extern double *Cblk;    // dF/dc of the next node
// Bound tables handed to the solver by set_bounds (entries may be null).
extern double *lowerBounds[NEQ];
extern double *upperBounds[NEQ];

// ---- time bookkeeping (Initialize sets all three to their start) ----
extern double tMid;       // time of the last surface evaluation (evalf, node 0)
extern double tIntStart;  // start of the integral Int_icorr
extern double stepPrev;   // step before the current one (model output)
// 1 while the steady-state phase runs; set by init_Other. evalf does not
// touch tMid while it is set (tStepInv is 0 then).
extern int steadyPhase;

// ---- derived constants (auxiliary_parameters_for_evalf) ----
// Deff[row][s]: effective diffusion coefficient in m^2/s of the dissolved
// species s = U_O2, U_CUI, U_CUII for the row below.
enum Demo1DeffRow {
  DEFF_MED1 = 0,  // medium 1
  DEFF_MED2 = 1,  // medium 2
  DEFF_IF1 = 2,   // interface node, medium-1 side (left difference)
  DEFF_IF2 = 3    // interface node, medium-2 side (right difference)
};
extern double Deff[4][3];
extern double theta;           // 1 - Tau: weight of the new level
extern double h0;              // first grid step x[1], m
extern double Q0, thQ0;        // 2 / h0^2 and theta * Q0
extern double alpha0, beta0;   // grid coefficients that evalf starts from
extern double gO2, gCu;        // surface flux factors per A/m^2 of iCorr
extern double RTF;             // Rgas * Tabs / Farad, V
extern double thk5, thk7, thk8, thk9, thk11, thkm5, thkm9, thkm11;  // theta * rate

// ---- surface electrochemistry ----
// iCorr (A/m^2) solves iCorr^2 (iCorr + A2 c1) = A1 c0^2 for the surface
// O2 (c0) and dissolved Cu(I) (c1) in mol/m^3; c1Surf is the c1 it belongs
// to. evalf keeps both current at node 0 (iCorr is also the start value of
// the next surface solve).
extern double iCorr;
extern double c1Surf;

// Sets c1Surf = c1 and iCorr to the root for c0 and c1: 0 for c0 = 0, the
// cube root (A1 c0^2)^(1/3) for c1 = 0, otherwise Newton's method from
// (A2 c0)^(1/3) (not from the stored iCorr). For the model output.
void calc_iCorr(double c0, double c1);

// The surface solve of evalf: returns the root y for c0 and c1, starting
// Newton's method from the stored iCorr when it is non-zero and finite
// (else from (A2 c0)^(1/3)), and stores y as iCorr and c1 as c1Surf.
// *dydc0 and *dydc1 receive dy/dc0 and dy/dc1. Without O2 (A1 c0^2 = 0,
// also for A1 = 0 or an underflowing c0^2) y = 0, dy/dc1 = 0 and dy/dc0 is
// the one-sided sqrt(A1 / (A2 c1)), or the large stand-in 1e25 when c1 is
// 0 as well.
double surface_solve(double c0, double c1, double *dydc0, double *dydc1);

// The Newton iteration of both stops when the correction is at most two
// units in the last place of y (near the root the iterates can toggle
// between neighbouring doubles, up to 2.2e-16 apart relatively), or after
// SURFACE_MAX_STEPS steps: enough to come down from any overshoot within
// the double range, since a step from above shrinks y by at least a third.
constexpr double SURFACE_REL_STOP = 4.5e-16;
constexpr int SURFACE_MAX_STEPS = 4000;
// Newton steps of the last solve (0 when no iteration was needed); for
// diagnosis and tests.
extern int surfaceSteps;

#endif
