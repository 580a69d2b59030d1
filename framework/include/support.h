// support: the vectors and strings of the whole program, and the matrix
// and vector display for model authors.
// Every allocation either succeeds or ends the run with trSetupFailed (-1),
// so no caller tests a result. Release routines take the address of the
// owner's pointer and leave it null, so releasing twice is harmless.
#ifndef DORVANTIC_SUPPORT_H
#define DORVANTIC_SUPPORT_H

#include <cstdio>

// Process-wide buffer in which variable fatal and input-error messages are
// composed (truncated to 239 characters plus the terminator).
constexpr int MSGBUF_LEN = 240;
extern char msgBuf[MSGBUF_LEN];

double *dvector(int n);                 // n doubles, not initialised
double **pdvector(int n);               // n pointers to double
int *ivector(int n);                    // n ints
double *rdvector(double *p, int n);     // resize p (or null) to n doubles
char *makestr(int n);                   // n characters + terminator at [n]
// An element count computed in 64 bits (sizes of grids and blocks), as the
// int the routines above take; a count beyond the int range ends the run
// as a refused allocation of routine would ("%s() failed to allocate a
// vector of ... %s", code -1) instead of wrapping to a wrong length.
int vector_count(const char *routine, long long n, const char *what);

void free_dvector(double **p);
void free_ivector(int **p);
// Releases *s only when owned is non-zero; always clears *s.
void free_string(short owned, char **s);

// Diagnostic display on stderr. show_dmatrix prints rows rowFirst..rowLast
// of the row-major M (row length ld), and of each row the non-zero entries
// of columns colFirst..colLast as " k:" followed by frm. frm must start with
// a blank (trSetupFailed otherwise, before any output).
void show_dmatrix(const char *name, int ld, const double *M, int rowFirst,
                  int rowLast, int colFirst, int colLast, const char *frm);
void show_dvector_f(const char *name, const double *v, int first, int last,
                    const char *frm);
void show_dvector(const char *name, const double *v, int first, int last);
void show_ivector(const char *name, const int *v, int first, int last);

#endif
