// Placeholders of the input phase until the reader lands.
#include "InOut.h"
#include "dorvantic.h"

char outRoot[MAX1_STR_LEN];
void check_PAR_format() {}
int read_PAR(int, char **) { return 0; }
void abort_input(int) { exitTR(-2, "Correct the illegal input value(s) and rerun!"); }
void report_input_error(const char *text) { fputs(text, stderr); }
void list_PAR(int) {}
