// signal_fixture: the state a signal test sets and restores: the actions
// of every signal (handlers are installed in child processes, or restored
// by TearDown), the signal bookkeeping and the output streams, with a fresh
// folder per test.
#ifndef DORVANTIC_SIGNAL_FIXTURE_H
#define DORVANTIC_SIGNAL_FIXTURE_H

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"
#include "signals.h"

// Resets what a signal test may leave behind in this process.
class SignalState : public ::testing::Test {
 protected:
  struct sigaction saved[65];
  char profNameBuf[MAX1_STR_LEN] = "run.1";
  std::string dir;

  void SetUp() override {
    for (int s = 1; s <= 64; s++) sigaction(s, nullptr, &saved[s]);
    pendingSignal = 0;
    segvCount = 0;
    inExitTR = 0;
    jobRecord.exitCount = 0;
    outputSchedule.outFlags = 0;
    steady = 0;
    strcpy(inputState.outRoot, "run");
    profName = profNameBuf;
    timeUnit = "sec";
    listFile = statFile = diagFile = tdepFile = profFile = nullptr;
    dir = fresh_dir();
  }
  void TearDown() override {
    for (int s = 1; s <= 64; s++) sigaction(s, &saved[s], nullptr);
    pendingSignal = 0;
    segvCount = 0;
    inExitTR = 0;
    if (statFile != nullptr) fclose(statFile);
    statFile = nullptr;
    profName = nullptr;
    timeUnit = nullptr;
    inputState.outRoot[0] = '\0';
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
};

#endif
