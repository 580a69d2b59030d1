// InOut_access: the end-of-input checks that the run can use its files:
// the folder of the output root takes the output files, and the profiles
// file named by init_from_file can be read. Either failure is an input
// error: a run whose results would only scroll past on the standard error
// stream, or whose continuation silently started afresh, would otherwise
// end as a success. Called by the reader (read_PAR) at the end of input.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "InOut.h"
#include "dorvantic.h"

namespace {

// The folder part of the output root: up to its last '/', "." without one.
std::string root_folder(const char *root) {
  const char *slash = strrchr(root, '/');
  if (slash == nullptr) return ".";
  if (slash == root) return "/";
  return std::string(root, slash - root);
}

int report_errno(const char *format, const char *name, int err) {
  snprintf(msgBuf, sizeof msgBuf, format, name, strerror(err));
  // Once: the .stat file that could not be made stands in as stderr.
  if (statFile == stderr)
    fputs(msgBuf, stderr);
  else
    report_input_error(msgBuf);
  return 1;
}

int check_output_folder() {
  const std::string dir = root_folder(inputState.outRoot);
  struct stat st;
  int err = 0;
  if (stat(dir.c_str(), &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  else if (access(dir.c_str(), W_OK | X_OK) != 0)
    err = errno;
  if (err == 0) return 0;
  return report_errno("  The output files cannot be written into the folder '%s': %s\n",
                      dir.c_str(), err);
}

int check_init_file() {
  static const char unreadable[] =
      "  The initial profiles file '%s' (init_from_file) cannot be read: %s\n";
  if (init_from_file == nullptr) return 0;
  FILE *fp = fopen(init_from_file, "r");
  if (fp == nullptr) return report_errno(unreadable, init_from_file, errno);
  // A folder opens for reading, but reads as no lines at all.
  struct stat st;
  const bool folder = fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
  fclose(fp);
  if (!folder) return 0;
  return report_errno(unreadable, init_from_file, EISDIR);
}

}  // namespace

int check_run_files() { return check_output_folder() | check_init_file(); }
