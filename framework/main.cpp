// The entry point of a model executable; the run itself is the framework's.
#include "entry.h"

int main(int argc, char **argv) { return dorvantic_main(argc, argv); }
