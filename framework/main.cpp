// The entry point of a model executable; the run itself is the framework's.
#include "driver.h"

int main(int argc, char **argv) { dorvantic_main(argc, argv); }
