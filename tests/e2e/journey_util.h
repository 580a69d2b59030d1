// journey_util: small readers of demo1's output files for the end-to-end
// journeys (restart, steady seed, interrupt and continue, .par fed back).
#ifndef DORVANTIC_JOURNEY_UTIL_H
#define DORVANTIC_JOURNEY_UTIL_H

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_demo.h"

constexpr double kYear = 31556926.;  // s

// The lines that are neither empty nor comments ('#').
inline std::vector<std::string> data_lines(const std::string &text) {
  std::vector<std::string> out;
  for (const std::string &l : lines_of(text))
    if (!l.empty() && l[0] != '#') out.push_back(l);
  return out;
}

// The time of the transient heading of a profiles file; NaN without one.
inline double heading_time(const std::string &text) {
  for (const std::string &l : lines_of(text)) {
    double tt;
    if (sscanf(l.c_str(), "# Transient results for t = %le", &tt) == 1) return tt;
  }
  return NAN;
}

// The whitespace-separated fields of a line.
inline std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A .tdep row: time (years), icorr, Ecorr, Int_icorr, as written.
struct TdepRow {
  std::vector<std::string> text;
  double years = NAN;
};

// The value rows of a .tdep file; the commented row of the start values
// (a comment character directly followed by a number) comes first.
inline std::vector<TdepRow> tdep_rows(const std::string &text) {
  std::vector<TdepRow> rows;
  for (const std::string &l : lines_of(text)) {
    if (l.empty()) continue;
    std::string body = l[0] == '#' ? l.substr(1) : l;
    std::vector<std::string> f = fields(body);
    if (f.size() != 4) continue;
    char *end = nullptr;
    double y = strtod(f[0].c_str(), &end);
    if (end == f[0].c_str() || *end != '\0') continue;
    rows.push_back(TdepRow{f, y});
  }
  return rows;
}

// The highest n for which ROOT.n holds a transient profile block; 0 if none.
inline int last_profiles_file(const RunResult &r, const std::string &root) {
  int last = 0;
  for (int n = 1; r.has(root + "." + std::to_string(n)); ++n)
    if (!std::isnan(heading_time(r.file(root + "." + std::to_string(n))))) last = n;
  return last;
}

// A short transient run ROOT to tEnd with profiles every 1e6 s (two
// pr_Other outputs per interval), on the grid given by the input lines grid.
inline RunResult short_run(const std::string &root, double tEnd, const std::string &grid) {
  char in[200];
  snprintf(in, sizeof in,
           "steady 0\nmonitor -1\ntEnd %g\ntOutInit 1e6\ntOutMulF 1\nnOutOTH 2\n%send\n", tEnd,
           grid.c_str());
  RunSpec job;
  job.args = {root, "in"};
  job.inputs["in"] = in;
  return run_demo(job);
}

// A run ROOT that continues from the profiles file PROFILES of the earlier
// run (root EARLIER_ROOT): that file and the earlier run's .tdep file are
// placed in its folder beside the input file "in".
inline RunSpec continuation(const RunResult &earlier, const std::string &earlierRoot,
                            const std::string &profiles, const std::string &root,
                            const std::string &input) {
  RunSpec job;
  job.args = {root, "in"};
  job.inputs["in"] = input;
  job.inputs[profiles] = earlier.file(profiles);
  job.inputs[earlierRoot + ".tdep"] = earlier.file(earlierRoot + ".tdep");
  return job;
}

// Text without the lines that carry the date of writing or a CPU time.
inline std::string without_dates(const std::string &text) {
  std::string out;
  for (const std::string &l : lines_of(text))
    if (l.find("Created:") == std::string::npos && l.find("Job started on") == std::string::npos &&
        l.find(" terminated on ") == std::string::npos)
      out += l + "\n";
  return out;
}

#endif
