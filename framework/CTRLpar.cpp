// CTRLpar: the control-parameter variables, each starting with its default.
#include "dorvantic.h"

#define PAR(name, type, def, fmt, help) type name = def;
#include "CTRLpar.h"
#undef PAR

double cDifMxEnd = 1.0;
char *cDiffMfExcl;
char *init_from_file;
