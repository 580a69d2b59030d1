// demo1.h: the input parameters of the demonstration model, declared once.
// Every hook of the model includes this header and uses the parameters by
// name; demo1_params.cpp derives the variables, the declaration table and
// CHECK_PAR from the two lists below (see "model parameter hooks" in
// dorvantic.h). Columns: name, type, default, value format with unit, help.
#ifndef DEMO1_H
#define DEMO1_H

#include "dorvantic.h"

// clang-format off
#define DEMO1_PARAMETERS(PAR, STR) \
  PAR(L1, double, 0.5, "%g m", "   Thickness of medium 1\n") \
  PAR(L2, double, 25., "%g m", "   Thickness of medium 2\n") \
  PAR(interv1, int, 75, "%d", "   Number of intervals in \"[0,L1]\"\n") \
  PAR(interv2, int, 45, "%d", "   Number of intervals in \"[L1,L1+L2]\"\n") \
  STR(frmt, 10, "%.8g", "%s", "   C format for double - concentrations & corrosion current & potential\n") \
  PAR(ZERO, double, 1e-24, "%g mol/m^3", "   O2 concentration will be reset to 0 if it is less than\n   the value of ZERO - to try to suppress numerical noise\n") \
  PAR(onlyCuI, int, 0, "%d", "   0 - full model solved;\n   1 - only eqs. 1+2 for CuI;\n   2 - only eq. 1 (k5=0; c2 converted to c1 (in read_profiles));\n   If 1 or 2: using bounds to keep other c=0; Cmed=0\n") \
  PAR(D0, double, 1.7e-9, "%g m^2/s", "   Diffusion coefficient for O2\n") \
  PAR(D1, double, 5.5e-10, "%g m^2/s", "   Diffusion coefficient for Cu(I)\n") \
  PAR(D3, double, 6.0e-10, "%g m^2/s", "   Diffusion coefficient for Cu(II)\n") \
  PAR(k5, double, 0.1, "%g 1/s", "   Reaction rate\n") \
  PAR(km5, double, 1., "%g 1/s", "   Reaction rate\n") \
  PAR(k7, double, 0.029, "%g m^3/(mol.s)", "   Reaction rate\n") \
  PAR(k8, double, 1e-8, "%g m^3/(mol.s)", "   Reaction rate\n") \
  PAR(k9, double, 1e-5, "%g 1/s", "   Reaction rate\n") \
  PAR(km9, double, 1e-6, "%g 1/s", "   Reaction rate\n") \
  PAR(k11, double, 2e-6, "%g m^3/(mol.s)", "   Reaction rate\n") \
  PAR(km11, double, 1e-6, "%g 1/s", "   Reaction rate\n") \
  PAR(n0, int, 4, "%d", "   Number of electrons for O2 reduction\n") \
  PAR(n1, int, 1, "%d", "   Number of electrons for Cu dissolution\n") \
  PAR(Gamma, double, 0.7, "%g", "   Activity coefficient for CuCl2-\n") \
  PAR(A1, double, 0.2065, "%g A^3/mol^2", "   Electrochemical constant\n") \
  PAR(A2, double, 13.7, "%g A.m/mol", "   Electrochemical constant\n") \
  PAR(A3, double, -0.105, "%g V", "   Electrochemical constant (standard potential)\n") \
  PAR(A4, double, 6.281e-4, "%g m^2/A", "   Electrochemical constant\n") \
  PAR(Cmed1, double, 0.2, "%g mol/m^3", "   Initial [O2] (c0) in medium 1\n") \
  PAR(Cmed2, double, 3.1e-4, "%g mol/m^3", "   Initial [O2] (c0) in medium 2\n   RHS boundary [O2] for all times\n") \
  PAR(c1sat, double, 0.1, "%g mol/m^3", "   Equilibrium (saturated) [Cu(I)]\n") \
  PAR(c3sat, double, 1.67e-4, "%g mol/m^3", "   Equilibrium (saturated) [Cu(II)]\n") \
  PAR(s2max, double, 140.25, "%g mol/m^3", "   Maximum c5 (rho * [sorbed Cu]) in medium 1\n") \
  PAR(tau1, double, 0.1, "%g", "   Tortuosity factor of solution-filled pores in medium 1\n") \
  PAR(tau2, double, 0.0029355, "%g", "   Tortuosity factor of medium 2\n") \
  PAR(eps1E, double, 0.1, "%g", "   Effective porosity for diffusion in medium 1\n") \
  PAR(eps1A, double, 0.2, "%g", "   Accessible porosity to the solution in medium 1\n") \
  PAR(eps2, double, 0.003, "%g", "   Porosity of medium 2\n") \
  PAR(Rgas, double, 8.314, "%g J/(K.mol)", "   Gas constant\n") \
  PAR(Farad, double, 96487., "%g C/mol", "   Faraday constant\n") \
  PAR(Tabs, double, 298.2, "%g K", "   Absolute temperature\n")

// The grid widens away from the metal only when medium 2's steps are the
// wider ones; otherwise its fixed-point iteration has no root above 1.
// An absent init_from_file counts as empty (the text does not show the guard).
#define DEMO1_REQUIRED(REQ, REQ_TEXT) \
  REQ(interv1>0) \
  REQ(interv2>0) \
  REQ(L1>0) \
  REQ(L2>0) \
  REQ(L2/interv2>L1/interv1) \
  REQ(strlen(frmt)<9) \
  REQ(!strncmp(frmt,"%",1)) \
  REQ(ZERO>=0) \
  REQ_TEXT(onlyCuI==0 || ((onlyCuI==1||onlyCuI==2) && init_from_file && *init_from_file), "onlyCuI==0 || (onlyCuI==1||onlyCuI==2) && *init_from_file") \
  REQ(D0>0) \
  REQ(D1>0) \
  REQ(D3>0) \
  REQ(k5>=0.) \
  REQ(km5>=0.) \
  REQ(k7>=0.) \
  REQ(k8>=0.) \
  REQ(k9>=0.) \
  REQ(km9>=0.) \
  REQ(k11>=0.) \
  REQ(km11>=0.) \
  REQ(n0>0) \
  REQ(n1>0) \
  REQ(Gamma>0.) \
  REQ(A1>=0.) \
  REQ(A2>=0.) \
  REQ(A3<=0.) \
  REQ(A4>=0.) \
  REQ(Cmed1>=0.) \
  REQ(Cmed2>=0.) \
  REQ(c1sat>=0.) \
  REQ(c3sat>=0.) \
  REQ(s2max>0.) \
  REQ(tau1>0.) \
  REQ(tau2>0.) \
  REQ(eps1E>0.&&eps1E<=1.) \
  REQ(eps1A>0.&&eps1A<=1.) \
  REQ(eps2>0.&&eps2<=1.) \
  REQ(Tabs>0.) \
  REQ(Rgas>0.) \
  REQ(Farad>0.) \
  REQ(tStart>=0.) \
  REQ(tEnd-tStart>0.)
// clang-format on

PDM_DECLARE_PARAMETERS(DEMO1_PARAMETERS)

#endif
