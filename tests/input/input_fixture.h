// A fixture for the input phase: each test runs in a fresh folder with
// every control and model parameter at its default, and the reader can be
// fed an input file in process.
#ifndef DORVANTIC_TEST_INPUT_FIXTURE_H
#define DORVANTIC_TEST_INPUT_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"

// Restores every declared parameter from its default text.
inline void reset_all_parameters() {
  int dummy = 0;
  for (const ParDecl *tab : {ctrlPar, pdmPar}) {
    int n = tab == ctrlPar ? ctrlParCount : pdmParCount;
    for (int k = 0; k < n; k++) {
      const ParDecl &p = tab[k];
      if (p.reserved > 0)
        strcpy(static_cast<char *>(p.var), p.defText);
      else if (strcmp(p.type, "char") == 0)
        *static_cast<char *>(p.var) = p.defText[1];
      else
        input_PAR_table(tab, n, p.name, p.defText, &dummy);
    }
  }
  cDifMxEnd = 1.;
  free_string(inputState.cDiffMfExclOwned, &cDiffMfExcl);
  free_string(inputState.init_from_fileOwned, &init_from_file);
  inputState.cDiffMfExclOwned = inputState.init_from_fileOwned = 0;
  reset_cDifMxP();
  runFrame.direction = 1.;
  runFrame.span = 0.;
  changeState.Nexcl = 0;
  inputState.defaultsOnly = 1;
  if (statFile != nullptr && statFile != stderr) fclose(statFile);
  statFile = nullptr;
  listFile = stderr;
}

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir = cwd;
    dir = fresh_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    reset_all_parameters();
  }
  void TearDown() override {
    reset_all_parameters();
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
  }
  // Runs read_PAR on an input file holding text; returns the error flag.
  int read(const std::string &text) {
    FILE *f = fopen("in", "w");
    fputs(text.c_str(), f);
    fclose(f);
    char a0[] = "/some/where/demo1", a1[] = "root", a2[] = "in";
    char *argv[] = {a0, a1, a2, nullptr};
    testing::internal::CaptureStderr();
    int rc = read_PAR(3, argv);
    err = testing::internal::GetCapturedStderr();
    if (statFile != nullptr) fflush(statFile);
    stat = read_file("root.stat");
    return rc;
  }
  std::string oldDir, dir, err, stat;
};

#endif
