// reacdiff_run: runs the built reacdiff program in a fresh temporary folder
// and reads back its profiles and .tdep files. Only the C++ and POSIX
// libraries, so that the template model's tests build wherever the model
// does (in the tree and as a project of its own against the package).
#ifndef REACDIFF_RUN_H
#define REACDIFF_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef REACDIFF_EXE
#define REACDIFF_EXE "reacdiff"
#endif

struct Profiles {
  double t = -1.;             // time of a transient block; -1 for a steady one
  std::vector<double> x, c;   // one entry per node
};

struct TdepLine {
  double t, flux, amount;
};

class ReacdiffRun {
 public:
  // Runs "reacdiff OUT in" with the given text as the file in.
  explicit ReacdiffRun(const std::string &input) {
    char tmpl[] = "/tmp/reacdiff_test_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    std::ofstream(dir + "/in") << input;
    std::string cmd = "cd '" + dir + "' && '" REACDIFF_EXE "' OUT in </dev/null >stdout 2>stderr";
    int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  ~ReacdiffRun() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  ReacdiffRun(const ReacdiffRun &) = delete;
  ReacdiffRun &operator=(const ReacdiffRun &) = delete;

  std::string text(const std::string &name) const {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A profiles file of one block: comment lines start with '#'.
  Profiles profiles(const std::string &name) const {
    Profiles p;
    std::istringstream in(text(name));
    std::string line;
    while (std::getline(in, line)) {
      double a, b;
      if (line.empty()) continue;
      if (line[0] == '#') {
        if (std::sscanf(line.c_str(), "# Transient results for t = %lf", &a) == 1) p.t = a;
      } else if (std::sscanf(line.c_str(), "%lf %lf", &a, &b) == 2) {
        p.x.push_back(a);
        p.c.push_back(b);
      }
    }
    return p;
  }
  std::vector<TdepLine> tdep() const {
    std::vector<TdepLine> v;
    std::istringstream in(text("OUT.tdep"));
    std::string line;
    TdepLine l;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#' &&
          std::sscanf(line.c_str(), "%lf %lf %lf", &l.t, &l.flux, &l.amount) == 3)
        v.push_back(l);
    return v;
  }

  std::string dir;
  int status = -1;
};

#endif
