// PDMpar.h: derives a model's parameter set from its declaration list.
// Included exactly once, by the model's parameter source, after it has
// defined PDM_FILE, PDM_PARAMETERS and PDM_REQUIRED (see dorvantic.h).
// It defines the variables with their defaults, the declaration table the
// framework walks (default check, input by name, listings) and CHECK_PAR.
#ifndef DORVANTIC_PDMPAR_H
#define DORVANTIC_PDMPAR_H

#include <cstring>  // for conditions on fixed-length strings

#include "dorvantic.h"

#define PDM_DEFINE_PAR(n, t, d, f, h) t n = d;
#define PDM_DEFINE_STR(n, len, init, f, h) char n[(len) + 1] = init;
PDM_PARAMETERS(PDM_DEFINE_PAR, PDM_DEFINE_STR)
#undef PDM_DEFINE_PAR
#undef PDM_DEFINE_STR

#define PDM_ROW_PAR(n, t, d, f, h) {#n, #t, #d, f, h, static_cast<void *>(&n), 0},
#define PDM_ROW_STR(n, len, init, f, h) {#n, "string", init, f, h, static_cast<void *>(n), len},
const ParDecl pdmPar[] = {PDM_PARAMETERS(PDM_ROW_PAR, PDM_ROW_STR)};
#undef PDM_ROW_PAR
#undef PDM_ROW_STR
const int pdmParCount = static_cast<int>(sizeof pdmPar / sizeof pdmPar[0]);
const char *const pdmParFile = PDM_FILE;

// |= so that every condition is evaluated and reported.
#define PDM_REQ(cond) bad |= required_check((cond), #cond);
#define PDM_REQ_TEXT(cond, text) bad |= required_check((cond), text);
int CHECK_PAR() {
  int bad = 0;
  PDM_REQUIRED(PDM_REQ, PDM_REQ_TEXT)
  return bad;
}
#undef PDM_REQ
#undef PDM_REQ_TEXT

#endif
