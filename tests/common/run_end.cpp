// run_end: standard error redirected around a call within a run boundary.
#include "run_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "run_demo.h"
#include "runstate.h"

// Redirects at descriptor level, so stdio output and direct writes to descriptor 2 both land in
// the file, which is read back once stderr is restored.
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
    // Pushes text still buffered into the file before descriptor 2 changes back.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
  };
  try {
    end.code = run_protected(body);
  } catch (...) {
    // An exception leaving run_protected must not leave the test process's stderr redirected.
    restore();
    throw;
  }
  restore();
  end.err = read_file(path);
  return end;
}

void expect_end(const EndOfRun &end, int status, const std::string &re) {
  EXPECT_NE(end.code, runNotEnded) << "the run did not end";
  // A negative code wraps as in the shell: -9 gives 247.
  EXPECT_EQ(end.code & 0xff, status) << "code " << end.code;
  regex_t r;
  ASSERT_EQ(regcomp(&r, re.c_str(), REG_EXTENDED | REG_NOSUB), 0) << re;
  EXPECT_EQ(regexec(&r, end.err.c_str(), 0, nullptr, 0), 0)
      << "standard error does not match " << re << ":\n" << end.err;
  regfree(&r);
}
