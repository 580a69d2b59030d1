// run_demo: fork/exec of the model executable in its own temporary folder.
#include "run_demo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef DEMO1_EXE
#define DEMO1_EXE "demo1"
#endif

#ifndef TESTMODEL_EXE
#define TESTMODEL_EXE "testmodel_exe"
#endif

const char *testmodel_exe() { return TESTMODEL_EXE; }

const std::string &RunResult::file(const std::string &name) const {
  static const std::string none;
  auto it = files.find(name);
  return it == files.end() ? none : it->second;
}

const char *demo1_path() { return DEMO1_EXE; }

std::string fresh_dir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dorvantic.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

static void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

RunResult run_demo(const RunSpec &spec) {
  RunResult r;
  r.dir = fresh_dir();
  for (const auto &f : spec.inputs) write_file(r.dir + "/" + f.first, f.second);
  // Capture files live beside the folder, so that they are not listed.
  std::string inPath = r.dir + ".stdin", errPath = r.dir + ".stderr",
              outPath = r.dir + ".stdout";
  write_file(inPath, spec.stdinText);
  std::string exe = spec.exe.empty() ? DEMO1_EXE : spec.exe;

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(r.dir.c_str()) != 0) _exit(127);
    int in = open(inPath.c_str(), O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const auto &a : spec.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
  }
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    r.signaled = true;
    r.status = 128 + WTERMSIG(st);
  }
  r.err = read_file(errPath);
  r.out = read_file(outPath);
  unlink(inPath.c_str());
  unlink(errPath.c_str());
  unlink(outPath.c_str());

  if (DIR *d = opendir(r.dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string text = read_file(r.dir + "/" + name);
      auto in = spec.inputs.find(name);
      if (in != spec.inputs.end() && in->second == text) continue;
      r.files[name] = text;
    }
    closedir(d);
  }
  return r;
}
