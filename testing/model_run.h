// model_run: runs a model's program the way a user does, for the model's
// own end-to-end tests (dorvantic::testing). Each run gets a fresh
// temporary folder holding the input file; the test then reads the files
// the run left there. Only the C++ and POSIX libraries.
//
//   ModelRun run(MYMODEL_EXE, "steady 1\ninterv 80\nend\n");
//   ASSERT_EQ(run.status, 0) << run.text("stderr");
//   for (const std::vector<double> &row : run.rows("OUT")) ...  // x, c, ...
#ifndef DORVANTIC_MODEL_RUN_H
#define DORVANTIC_MODEL_RUN_H

#include <string>
#include <vector>

// Tag of a run inside the test's own process (see below).
struct InThisProcess {};

class ModelRun {
 public:
  // Runs "<exe> <root> in" in a fresh folder, with input as the file in,
  // standard input from /dev/null and the standard output and error in
  // the files stdout and stderr there. Waits for the end of the run.
  ModelRun(const std::string &exe, const std::string &input, const std::string &root = "OUT");
  // The same run inside this process: dorvantic_main of the model linked
  // into the test, with program as its program name (argv[0]), in a fresh
  // folder, standard output and error in the files stdout and stderr
  // there. A model whose runs leave no state behind (see the model guide)
  // gives the files of a separate process.
  ModelRun(InThisProcess, const std::string &program, const std::string &input,
           const std::string &root = "OUT");
  ~ModelRun();  // removes the folder
  ModelRun(const ModelRun &) = delete;
  ModelRun &operator=(const ModelRun &) = delete;

  // A file of the folder as text; "" when it does not exist.
  std::string text(const std::string &name) const;
  bool has(const std::string &name) const;
  // The data lines of a file as numbers: every line that is not empty and
  // does not start with comment (the runs' CmntC), split at blanks; a line
  // ends at its first field that is no number.
  std::vector<std::vector<double>> rows(const std::string &name, char comment = '#') const;

  std::string dir;  // the run's folder
  int status = -1;  // exit status (0..255), -1 when the run did not exit
};

#endif
