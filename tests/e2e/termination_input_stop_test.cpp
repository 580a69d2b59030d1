// The .stat ending of a run stopped after input (code -2): the error texts,
// empty lines, the start and end dates and the code line, but no totals
// and no CPU time.
#include <gtest/gtest.h>

#include <regex>

#include "run_demo.h"

namespace {

TEST(TerminationInputStop, StatHasDatesAndCodeLineOnly) {
  RunSpec job;
  job.args = {"run", "in"};
  job.inputs = {{"in", "nIterM 1\n"}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 254);
  const std::string date = "[A-Z][a-z]+day, [0-9]{1,2} [A-Z][a-z]+ [0-9]{4}, [0-9]{1,2}:[0-9]{2}:[0-9]{2} [^\n]+";
  const std::regex want("  Required: nIterM>2\n\n\nJob started on " + date + ",\n terminated on " +
                        date + "\\.\n\n-2: Correct the illegal input value\\(s\\) and rerun!\n");
  const std::string &stat = r.file("run.stat");
  EXPECT_TRUE(std::regex_match(stat, want)) << stat;
  EXPECT_NE(r.err.find("\n -2: Correct the illegal input value(s) and rerun!\n!!! exitTR invoked; "
                       "the following are called from exitTR:\n\n"),
            std::string::npos);
}

}  // namespace
