// run_end: standard error redirected around a call within a run boundary.
#include "run_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "run_demo.h"
#include "runstate.h"

EndOfRun end_of(const std::function<void()> &body) {
  const std::string path = fresh_dir() + "/stderr";
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (saved < 0 || file < 0) throw std::runtime_error("cannot redirect stderr");
  dup2(file, 2);
  close(file);
  EndOfRun end;
  auto restore = [&] {
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
  };
  try {
    end.code = run_protected(body);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  end.err = read_file(path);
  return end;
}
