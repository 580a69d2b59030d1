// support: allocation with fatal failure reports, and the display routines.
// Called from everywhere; ends the run only through exitTR.
#include "support.h"

#include <cstdint>
#include <cstdlib>

#include "dorvantic.h"

// Allocation passes through a length check and then malloc or realloc. On refusal the message is
// composed in msgBuf and handed to exitTR, so control comes back to the caller only with usable
// memory. The display routines write labelled lines to stderr, with inclusive index bounds, and
// print no entries when first exceeds last.
char msgBuf[MSGBUF_LEN];

namespace {

// Zero is refused as well: malloc(0) may return null, which would then be reported as a failed
// allocation.
void check_length(const char *routine, int n) {
  if (n < 1) {
    snprintf(msgBuf, MSGBUF_LEN,
             "%s() was invoked with a non-positive length (# of elements) %d",
             routine, n);
    exitTR(trSetupFailed.code, msgBuf);
  }
}

void vector_failed(const char *routine, int n, const char *what) {
  snprintf(msgBuf, MSGBUF_LEN, "%s() failed to allocate a vector of %d %s",
           routine, n, what);
  exitTR(trSetupFailed.code, msgBuf);
}

// Byte counts in 64 bits, so that a large element count does not wrap.
void *allocate(const char *routine, int n, size_t size, const char *what) {
  check_length(routine, n);
  void *p = malloc(static_cast<uint64_t>(n) * size);
  if (p == nullptr) vector_failed(routine, n, what);
  return p;
}

}  // namespace

// Only the upper limit is tested here; a count of 0 passes through and is stopped by check_length
// once a vector is requested. The product must already be formed in 64 bits by the caller: 50000 *
// 50000 = 2500000000 exceeds 2147483647 and ends the run.
int vector_count(const char *routine, long long n, const char *what) {
  if (n > INT32_MAX) {
    snprintf(msgBuf, MSGBUF_LEN, "%s() failed to allocate a vector of %lld %s", routine, n,
             what);
    exitTR(trSetupFailed.code, msgBuf);
  }
  return static_cast<int>(n);
}

double *dvector(int n) {
  return static_cast<double *>(allocate("dvector", n, sizeof(double), "doubles"));
}

double **pdvector(int n) {
  return static_cast<double **>(
      allocate("pdvector", n, sizeof(double *), "pointers to double"));
}

int *ivector(int n) {
  return static_cast<int *>(allocate("ivector", n, sizeof(int), "integers"));
}

// The old contents survive up to the shorter length, and added elements are uninitialised. The
// block may move, so the caller must replace its pointer with the result.
double *rdvector(double *p, int n) {
  check_length("rdvector", n);
  double *q = static_cast<double *>(
      realloc(p, static_cast<uint64_t>(n) * sizeof(double)));
  if (q == nullptr) {
    snprintf(msgBuf, MSGBUF_LEN,
             "rdvector() failed to reallocate a vector of %d doubles;\n"
             "original pointer: %p",
             n, static_cast<void *>(p));
    exitTR(trSetupFailed.code, msgBuf);
  }
  return q;
}

char *makestr(int n) {
  check_length("makestr", n);
  // The extra byte holds the terminator; the n characters before it are left unset.
  char *s = static_cast<char *>(malloc(static_cast<uint64_t>(n) + 1));
  if (s == nullptr) {
    snprintf(msgBuf, MSGBUF_LEN,
             "makestr() failed to allocate memory for a string of %d characters",
             n);
    exitTR(trSetupFailed.code, msgBuf);
  }
  s[n] = '\0';
  return s;
}

void free_dvector(double **p) {
  free(*p);
  *p = nullptr;
}

void free_ivector(int **p) {
  free(*p);
  *p = nullptr;
}

void free_string(short owned, char **s) {
  // A string that did not come from malloc, such as a literal, must have owned = 0, since freeing
  // it is undefined.
  if (owned) free(*s);
  *s = nullptr;
}

void show_dmatrix(const char *name, int ld, const double *M, int rowFirst,
                  int rowLast, int colFirst, int colLast, const char *frm) {
  if (frm[0] != ' ')
    exitTR(trSetupFailed.code, "frm in a call to show_dmatrix does not start with a space");
  fprintf(stderr, "%s:\n", name);
  for (int r = rowFirst; r <= rowLast; r++) {
    fprintf(stderr, "%d:", r);
    for (int k = colFirst; k <= colLast; k++) {
      // Indices are 0-based: with ld = 4, row 2 and column 1 read M[9].
      double v = M[r * ld + k];
      if (v == 0.) continue;  // NaN compares unequal, so it is shown
      fprintf(stderr, " %d:", k);
      fprintf(stderr, frm, v);
    }
    fputc('\n', stderr);
  }
}

void show_dvector_f(const char *name, const double *v, int first, int last,
                    const char *frm) {
  if (frm[0] != ' ')
    exitTR(trSetupFailed.code, "frm in a call to show_dvector_f does not start with a space");
  fprintf(stderr, "%s:", name);
  // frm itself is the printf format, applied once per element, so it needs exactly one conversion
  // for a double, as in " %.3f"; its leading blank separates the values.
  for (int i = first; i <= last; i++) fprintf(stderr, frm, v[i]);
  fputc('\n', stderr);
}

void show_dvector(const char *name, const double *v, int first, int last) {
  fprintf(stderr, "%s:", name);
  for (int i = first; i <= last; i++) fprintf(stderr, " %.8g", v[i]);
  fputc('\n', stderr);
}

void show_ivector(const char *name, const int *v, int first, int last) {
  fprintf(stderr, "%s:", name);
  for (int i = first; i <= last; i++) fprintf(stderr, " %d", v[i]);
  fputc('\n', stderr);
}
