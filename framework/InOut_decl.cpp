// InOut_decl: the declaration-derived operations shared by both parameter
// sets ('Required' reports for now). Called by CHECK_PAR of each list.
#include "InOut.h"
#include "dorvantic.h"

int required_check(bool ok, const char *text) {
  if (ok) return 0;
  snprintf(msgBuf, sizeof msgBuf, "  Required: %s\n", text);
  report_input_error(msgBuf);
  return 1;
}
