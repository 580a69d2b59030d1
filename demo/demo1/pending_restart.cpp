// Placeholder until the restart reader lands.
#include "dorvantic.h"

void read_profiles(const char *) {}
