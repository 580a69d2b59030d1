// InOut: the input phase (parameter declarations, the reader and dialogue,
// listings, the allowed-change points), the output file family, and the
// orderly end of a run (exitTR and the job statistics).
// Called by the start-up sequence, the phases and, for exitTR, by everyone.
#ifndef DORVANTIC_INOUT_H
#define DORVANTIC_INOUT_H

#include <cstdio>

constexpr int MAX1_STR_LEN = 80;

extern char outRoot[MAX1_STR_LEN];  // output root name, at most 74 characters

// ---- input phase ----
// Verifies every declared default text; exit -5 (no output files) on error.
void check_PAR_format();
// The whole input phase; returns the error flag (0: all input legal).
int read_PAR(int argc, char **argv);
// Writes the parameter record, then exitTR(-2, ...).
[[noreturn]] void abort_input(int mode);
// Writes text to stderr and to the .stat file (opened on demand).
void report_input_error(const char *text);
// The listings; mode -1 is the parameter record in listFile.
void list_PAR(int mode);

// ---- output files ----
void open_output();
void echo_initial_profiles();
// Deletes root.tdep when nothing was written into it.
void drop_empty_tdep();

// ---- job statistics ----
void record_job_start();

#endif
