// file_header: the record's form and the form of every other file, also
// when both stand in the standard error stream (root.par and root.stat
// could not be created).
#include "input_fixture.h"

namespace {

std::string header_of(FILE *stream, const char *name, bool isRecord) {
  testing::internal::CaptureStderr();
  file_header(stream, name, isRecord);
  fflush(stream);
  return testing::internal::GetCapturedStderr();
}

// The text after the date: the date itself varies.
std::string after_date(const std::string &s) {
  size_t p = s.find("     Created: ");
  if (p == std::string::npos) return s;
  size_t eol = s.find('\n', p);
  return s.substr(0, p) + "|" + (eol == std::string::npos ? "" : s.substr(eol));
}

TEST_F(InputTest, OrdinaryHeaderOnStderrBesideARecordOnStderr) {
  strcpy(inputState.outRoot, "run");
  listFile = stderr;  // root.par fell back to stderr
  EXPECT_EQ(after_date(header_of(stderr, "run.stat", false)),
            "DORVANTIC (InOut): starting file_header for run.stat\n#\n# File: `stderr`|\n"
            "# Parameter values are in file: `stderr`\n#\n");
  EXPECT_EQ(after_date(header_of(stderr, "run.par", true)),
            "DORVANTIC (InOut): starting file_header for run.par\n"
            "# CmntC = #\t(a control input parameter)\n#\n# File: `stderr`|\n");
}

TEST_F(InputTest, HeadersInFiles) {
  strcpy(inputState.outRoot, "run");
  FILE *par = tmpfile();
  listFile = par;
  CmntC = '%';  // the record shows the character at the start and the current one
  testing::internal::CaptureStderr();
  file_header(par, "run.par", true);
  FILE *diag = tmpfile();
  file_header(diag, "run.diag");
  testing::internal::GetCapturedStderr();
  for (FILE *f : {par, diag}) {
    fflush(f);
    rewind(f);
  }
  auto text = [](FILE *f) {
    std::string s;
    for (int ch; (ch = fgetc(f)) != EOF;) s += static_cast<char>(ch);
    fclose(f);
    return s;
  };
  EXPECT_EQ(after_date(text(par)), "# CmntC = %\t(a control input parameter)\n%\n% File: run.par|\n");
  EXPECT_EQ(after_date(text(diag)), "%\n% File: run.diag|\n% Parameter values are in file: run.par\n%\n");
  listFile = stderr;
}

}  // namespace
