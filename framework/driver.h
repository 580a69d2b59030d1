// driver: the framework's internal entry points of the run control, called
// by the start-up sequence in dorvantic.cpp (not part of a model's view).
#ifndef DORVANTIC_DRIVER_H
#define DORVANTIC_DRIVER_H

#include <cstdio>

// The entry point proper; each model executable's main() calls it.
[[noreturn]] int dorvantic_main(int argc, char **argv);

// Flags derived from strict at start-up.
extern int strictOn;   // strict != -1
extern int strictOne;  // strict == 1
extern double TauInput;  // Tau as read, restored for the transient phase of steady=2
extern double *cStore;   // the one allocation behind c and c_o

// Exclusion list: parse cDiffMfExcl into Nexcl, exclEq, usedEq, release the
// text and write the summary; an illegal list ends through abort_input.
// Returns non-zero when the list was illegal.
int parse_exclusion_list(int inputError);

// The phases. steady_phase ends the run for steady = 1 and returns for 2;
// transient_phase ends the run through exitTR.
void steady_phase();
[[noreturn]] void transient_phase();

// Pending outputs of the last accepted level (written only when pending).
void out_Other(int flag);
void out_profiles(int flag);
// Writes the .diag line of the steps sampled since the last one.
void diag_flush();

#endif
