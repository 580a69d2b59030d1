// Placeholders of the output files until they land.
#include "InOut.h"
#include "dorvantic.h"

void open_output() {}
void echo_initial_profiles() {}
void drop_empty_tdep() {}
