// Placeholder until the model's parameter declarations land.
#include "dorvantic.h"

int get_neqns_etc() { return 6; }
