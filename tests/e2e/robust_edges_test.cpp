// Robustness end to end: legal model parameters at the edges of their
// conditions must give a run that completes with finite data, and odd
// input files and output places must end with a clear code and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "run_demo.h"

namespace {

// Every number on the data lines (not comment lines) of every output file
// is finite.
void expect_finite_data(const RunResult &r) {
  for (const auto &f : r.files) {
    for (const std::string &l : lines_of(f.second)) {
      if (l.empty() || l[0] == '#') continue;
      std::istringstream in(l);
      std::string w;
      while (in >> w) {
        char *end;
        double v = strtod(w.c_str(), &end);
        if (end != w.c_str()) {
          EXPECT_TRUE(std::isfinite(v)) << f.first << ": " << l;
        }
      }
    }
  }
}

struct EdgeCase {
  const char *what;
  const char *input;  // after a short run's times
};

// A2 = 0 makes the surface relation y^3 = A1 c0^2; Cmed1 = 0 starts medium
// 1 without O2, so the surface sees no O2 and a subnormal Cu(I).
const EdgeCase kEdges[] = {
    {"NoCopperTermInTheCurrent", "A2 0\n"},
    {"NoOxygenInMedium1", "Cmed1 0\n"},
    {"NoOxygenAndNoCopperTerm", "A2 0\nCmed1 0\n"},
};

class LegalEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(LegalEdge, RunCompletesWithFiniteData) {
  RunSpec job;
  job.args = {"out", "in"};
  job.inputs = {{"in", std::string("tEnd 1e6\ntOutInit 1e5\nsepProf 0\n") + GetParam().input}};
  RunResult r = run_demo(job);
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_NE(r.err.find("\n 0: Completed successfully\n"), std::string::npos);
  ASSERT_TRUE(r.has("out"));
  expect_finite_data(r);
}

INSTANTIATE_TEST_SUITE_P(Robust, LegalEdge, testing::ValuesIn(kEdges),
                         [](const auto &i) { return std::string(i.param.what); });

}  // namespace
