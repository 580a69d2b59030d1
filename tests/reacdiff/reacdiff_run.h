// reacdiff_run: whole runs of the built reacdiff program (ModelRun of
// dorvantic::testing) and the readers of its profiles and .tdep files.
#ifndef REACDIFF_RUN_H
#define REACDIFF_RUN_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "model_run.h"

#ifndef REACDIFF_EXE
#define REACDIFF_EXE "reacdiff"
#endif

struct Profiles {
  double t = -1.;            // time of a transient block; -1 for a steady one
  std::vector<double> x, c;  // one entry per node
};

struct TdepLine {
  double t, flux, amount;
};

class ReacdiffRun : public ModelRun {
 public:
  explicit ReacdiffRun(const std::string &input) : ModelRun(REACDIFF_EXE, input) {}

  // A profiles file of one block, with the time of its heading.
  Profiles profiles(const std::string &name) const {
    Profiles p;
    std::istringstream in(text(name));
    std::string line;
    double tHead;
    while (std::getline(in, line))
      if (std::sscanf(line.c_str(), "# Transient results for t = %lf", &tHead) == 1) p.t = tHead;
    for (const std::vector<double> &r : rows(name)) {
      p.x.push_back(r.at(0));
      p.c.push_back(r.at(1));
    }
    return p;
  }
  std::vector<TdepLine> tdep() const {
    std::vector<TdepLine> v;
    for (const std::vector<double> &r : rows("OUT.tdep")) v.push_back({r.at(0), r.at(1), r.at(2)});
    return v;
  }
};

#endif
