// model_run: the run and the file readers of model_run.h.
#include "model_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "entry.h"

namespace {

// The name in single quotes for the shell, quotes inside escaped.
std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  // A single quote cannot stand inside a single-quoted shell string, so each one closes the
  // string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// A fresh folder with the input file in; "" when it cannot be made.
std::string fresh_run_dir(const std::string &input) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dorvantic_run_XXXXXX").string();
  // mkdtemp replaces the six X in place, so from here on tmpl holds the folder's real name.
  if (mkdtemp(tmpl.data()) == nullptr) return "";
  std::ofstream(tmpl + "/in") << input;
  return tmpl;
}

}  // namespace

ModelRun::ModelRun(InThisProcess, const std::string &program, const std::string &input,
                   const std::string &root) {
  dir = fresh_run_dir(input);
  if (dir.empty()) return;
  char cwd[4096];
  // An early return leaves status at -1, so a run that never started reads like one that did not
  // exit.
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) return;
  // Text the test has buffered must go out before the descriptors change, or it would end up in
  // the run's files.
  fflush(stdout);
  fflush(stderr);
  const int saved[3] = {dup(0), dup(1), dup(2)};
  const int fds[3] = {open("/dev/null", O_RDONLY), open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644)};
  for (int fd = 0; fd < 3; fd++) {
    dup2(fds[fd], fd);
    close(fds[fd]);
  }
  // argv needs writable characters, hence these local copies of the const arguments.
  std::string prog = program, rootArg = root, in = "in";
  char *argv[] = {prog.data(), rootArg.data(), in.data(), nullptr};
  const int code = dorvantic_main(3, argv);
  // The run's buffered text has to leave while descriptors 1 and 2 still point at its files.
  fflush(stdout);
  fflush(stderr);
  for (int fd = 0; fd < 3; fd++) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  // An exit code of -5 becomes 251.
  status = code & 0xff;  // as the shell sees it
  if (chdir(cwd) != 0) status = -1;
}

ModelRun::ModelRun(const std::string &exe, const std::string &input, const std::string &root) {
  dir = fresh_run_dir(input);
  if (dir.empty()) return;
  std::string cmd = "cd " + shell_quoted(dir) + " && " + shell_quoted(exe) + " " + shell_quoted(root) +
                    " in </dev/null >stdout 2>stderr";
  int rc = std::system(cmd.c_str());
  status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

ModelRun::~ModelRun() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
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
  // With an empty dir the path would be "/" + name, a file in the system's root folder.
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
    // A line "1 2 x 3" gives {1, 2}; one that starts with a word gives no row at all.
    if (!row.empty()) out.push_back(row);
  }
  return out;
}
