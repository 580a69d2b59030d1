// The start-up lines of demo1, as far as the run sequence goes.
#include <gtest/gtest.h>

#include "run_demo.h"

TEST(Startup, FirstLinesInOrder) {
  RunSpec spec;
  spec.args = {"-d"};
  RunResult r = run_demo(spec);
  const std::string head =
      "Starting DORVANTIC\n"
      " After DORVANTIC's check_PAR_format\n"
      "Reminder: ranges of termination codes available to a PDM author:\n"
      "\t- to use directly in exitTR(): 1 - 100 and 165 - 1000\n"
      "\t- when returning negative return code from update_Other(): 1001 - ∞\n"
      "... get_neqns_etc\n";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
}
