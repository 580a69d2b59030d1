// model_run: the run and the file readers of model_run.h.
#include "model_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The name in single quotes for the shell, quotes inside escaped.
std::string shell_quoted(const std::string &s) {
  // Within single quotes the shell takes everything literally but the quote itself, so that one
  // closes, escapes and reopens: it's becomes 'it'\''s'.
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

}  // namespace

ModelRun::ModelRun(const std::string &exe, const std::string &input, const std::string &root) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dorvantic_run_XXXXXX").string();
  // mkdtemp fills in the X's in place. If it fails, dir stays empty and status -1, and the
  // destructor removes nothing.
  if (mkdtemp(tmpl.data()) == nullptr) return;
  dir = tmpl;
  // The temporary stream closes at the end of the statement, so the input is written out before
  // the program starts.
  std::ofstream(dir + "/in") << input;
  // The cd comes first, so a relative path in exe is looked up from the new folder.
  std::string cmd = "cd " + shell_quoted(dir) + " && " + shell_quoted(exe) + " " + shell_quoted(root) +
                    " in </dev/null >stdout 2>stderr";
  int rc = std::system(cmd.c_str());
  status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

ModelRun::~ModelRun() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string ModelRun::text(const std::string &name) const {
  std::ifstream in(dir + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ModelRun::has(const std::string &name) const {
  // With an empty dir the path would point to the root of the file system, hence the first test.
  return !dir.empty() && std::filesystem::exists(dir + "/" + name);
}

std::vector<std::vector<double>> ModelRun::rows(const std::string &name, char comment) const {
  std::vector<std::vector<double>> out;
  std::istringstream in(text(name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == comment) continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) out.push_back(row);
  }
  return out;
}
