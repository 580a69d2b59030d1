// Placeholders until the model's output lands.
#include "dorvantic.h"

void init_Other() {}
void pr_profiles(int) {}
int update_Other() { return 0; }
void pr_Other(int) {}
