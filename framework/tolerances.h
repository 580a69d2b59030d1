// tolerances: the absolute tolerances of scheme 1's local error test, per
// equation. The input's atol is one value for all equations or a list of
// one value per equation; a model may declare its own default scale per
// equation (set_abs_scale, dorvantic.h). The input reader hands the list
// over (input_atol), the start-up sequence checks it once neqns is known
// (parse_atol_list), the listings print it, and scheme 1 reads the values
// in use. Framework-internal.
#ifndef DORVANTIC_TOLERANCES_H
#define DORVANTIC_TOLERANCES_H

#include <cstdio>

// An input line "atol value": a value with a comma is a per-equation list,
// kept as typed (returns true); a single value is left to the parameter
// table (returns false) and drops an earlier list.
bool input_atol(const char *value);
// The list as typed, or null when atol is a single value.
const char *atol_list_text();
// After the input, with neqns known: checks the list (count, values); an
// illegal one is reported on stderr and in .stat. Returns 1 when illegal.
int parse_atol_list();
// The absolute tolerance of each equation in use (neqns values): the
// list when there is one, else rtol times the model's scale of the
// equation (set_abs_scale) where it declared one, else the single atol.
const double *atol_in_use();
// The values in use (as last set up), comma-separated, into f; one value
// when they are all equal.
void print_atol_in_use(FILE *f);
// Forgets the list and the model's scales.
void reset_tolerances();

#endif
