// Placeholders of the steady and transient phases until they land.
#include "dorvantic.h"
#include "driver.h"

int parse_exclusion_list(int) { return 0; }
void transient_phase() { exitTR(-1, "the transient phase is not built yet"); }
void out_Other(int) {}
void out_profiles(int) {}
void diag_flush() {}
