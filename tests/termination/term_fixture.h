// Shared set-up of the termination tests: every output stream of a run as a
// file in a fresh temporary folder, the run state that exitTR reads set to
// known values, and helpers to compare what the files hold afterwards.
#ifndef DORVANTIC_TERM_FIXTURE_H
#define DORVANTIC_TERM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"
#include "signals.h"

// Regular-expression text that matches s literally (death-test patterns).
inline std::string re_escape(const std::string &s) {
  std::string r;
  for (char ch : s) {
    if (strchr("\\^$.|?*+()[]{}", ch) != nullptr) r += '\\';
    r += ch;
  }
  return r;
}

// Replaces what varies from run to run in a .stat file: the date after
// " terminated on " and the figures of the whole-job CPU line.
inline std::string mask_stat(std::string text) {
  const std::string dateKey = " terminated on ";
  size_t p = text.find(dateKey);
  if (p != std::string::npos) {
    size_t b = p + dateKey.size(), e = text.find(".\n", b);
    if (e != std::string::npos) text.replace(b, e - b, "DATE");
  }
  const std::string cpuKey = "Whole job CPU time (user+system): ";
  p = text.find(cpuKey);
  if (p != std::string::npos) {
    size_t b = p + cpuKey.size(), e = text.find('\n', b);
    text.replace(b, e - b, "T");
  }
  return text;
}

class TermFiles : public ::testing::Test {
 protected:
  std::string dir;
  char profNameBuf[MAX1_STR_LEN] = "run.1";
  const char *kJobStart = "Friday, 5 January 2024, 9:05:07 CET";

  void SetUp() override {
    dir = fresh_dir();
    strcpy(inputState.outRoot, "run");
    profName = profNameBuf;
    steady = 0;
    sepProf = 1;
    CmntC = '#';
    outputSchedule.outFlags = 0;
    outputSchedule.diagSteps = 0;
    t = 0.;
    timeUnit = "sec";
    runCounts.strictFails = 0;
    reset_job_record();
    inExitTR = 0;
    pendingSignal = 0;
    segvCount = 0;
    jobRecord.clkTck = 100.;
    strcpy(jobRecord.jobStart, kJobStart);
    listFile = statFile = diagFile = tdepFile = profFile = nullptr;
  }

  void TearDown() override {
    // The parent's copies of streams that a child closed; their buffers were
    // flushed before the fork, so nothing is written twice.
    for (FILE **f : {&listFile, &statFile, &diagFile, &tdepFile, &profFile}) {
      if (*f != nullptr && *f != stderr && *f != stdout) fclose(*f);
      *f = nullptr;
    }
    steady = 0;
    sepProf = 1;
    CmntC = '#';
    outputSchedule.outFlags = 0;
    timeUnit = nullptr;
    profName = nullptr;
    inputState.outRoot[0] = '\0';
  }

  std::string path(const std::string &name) const { return dir + "/" + name; }

  // Creates the file with the given text already in it (flushed).
  FILE *open_file(const std::string &name, const std::string &text = "") {
    FILE *f = fopen(path(name).c_str(), "w");
    EXPECT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fflush(f);
    return f;
  }

  std::string contents(const std::string &name) const { return read_file(path(name)); }
};

#endif
