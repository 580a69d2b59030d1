// Signals during the orderly end: further interrupting signals are noted
// and ignored until the files are complete; forcedEndSignals of them end
// the process at once with trForcedEnd, which is then the last code line of
// the .stat file; once the files are complete a signal changes nothing, and
// a fault or a second exitTR leaves its own code as the .stat file's last.
// The further signals are raised from inside the orderly end (the test
// model's pr_profiles), so each case happens the same way every time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "InOut.h"
#include "dorvantic.h"
#include "run_demo.h"
#include "signals.h"
#include "signal_fixture.h"

extern void (*testPrProfiles)(int n);

namespace {

std::string num(int s) { return std::to_string(s); }

size_t count_of(const std::string &text, const std::string &key) {
  size_t n = 0;
  for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) n++;
  return n;
}

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char kNote[] = " during the orderly end: ignored until the files are complete";
const char kBlockEnd[] = "# end of block\n";
constexpr int kLines = 4000;  // well past one stdio buffer

// The block pr_profiles writes, with the further signals raised halfway,
// while part of the block is still in the stream's buffer.
std::vector<int> furtherSignals;
void write_block(int) {
  for (int i = 0; i < kLines; i++) {
    if (i == kLines / 2)
      for (int s : furtherSignals) raise(s);
    fprintf(profFile, "%6d %.17g\n", i, 1. / (i + 1));
  }
  fputs(kBlockEnd, profFile);
}

class OrderlyEndFiles : public SignalState {
 protected:
  void TearDown() override {
    testPrProfiles = nullptr;
    furtherSignals.clear();
    SignalState::TearDown();
  }

  // In the child: the handlers, stderr into a file, the .stat and profiles
  // files open with the profiles of the last level pending.
  void start_child() {
    sepProf = 1;
    install_signals();
    int fd = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    close(fd);
    statFile = fopen(path("run.stat").c_str(), "w");
    note_stat_path(path("run.stat").c_str());
    fputs("stat head\n", statFile);
    profFile = fopen(path("run.1").c_str(), "w");
    outputSchedule.outFlags = 2;
    record_job_start();
  }
};

struct FurtherCase {
  const char *name;
  std::vector<int> further;  // raised during the orderly end
};

class FurtherSignalsDuringTheEnd : public OrderlyEndFiles,
                                   public ::testing::WithParamInterface<FurtherCase> {};

// A first Ctrl+C, then one or two more (a double or a triple Ctrl+C, a
// SIGTERM among them): the files are complete and the code is Ctrl+C's.
TEST_P(FurtherSignalsDuringTheEnd, LeaveCompleteFiles) {
  const std::vector<int> further = GetParam().further;
  ASSERT_LT(further.size(), static_cast<size_t>(forcedEndSignals));
  EXPECT_EXIT(
      {
        start_child();
        furtherSignals = further;
        testPrProfiles = write_block;
        raise(SIGINT);
        check_signal();
        _exit(1);
      },
      testing::ExitedWithCode(100 + SIGINT), "");
  const std::string prof = read_file(path("run.1"));
  EXPECT_EQ(lines_of(prof).size(), static_cast<size_t>(kLines + 1));
  EXPECT_TRUE(ends_with(prof, kBlockEnd));
  const std::string stat = read_file(path("run.stat"));
  EXPECT_NE(stat.find("Totals"), std::string::npos) << stat;
  EXPECT_TRUE(ends_with(stat, "\n" + num(100 + SIGINT) + ": (" + num(SIGINT) +
                                  ") Interrupted by user (Ctrl+C)\n"))
      << stat;
  const std::string err = read_file(path("err"));
  EXPECT_EQ(count_of(err, kNote), further.size()) << err;
  for (int s : further) {
    char text[MSGBUF_LEN];
    signal_message(s, text, sizeof text);
    EXPECT_NE(err.find("\n" + std::string(text) + kNote), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, FurtherSignalsDuringTheEnd,
                         testing::Values(FurtherCase{"Double", {SIGINT}},
                                         FurtherCase{"Triple", {SIGINT, SIGINT}},
                                         FurtherCase{"TripleWithTerm", {SIGTERM, SIGINT}},
                                         FurtherCase{"WithHangup", {SIGHUP}}),
                         [](const testing::TestParamInfo<FurtherCase> &i) {
                           return std::string(i.param.name);
                         });

// Enough further signals force the end: its own code as exit status and as
// the last line of the .stat file, never the orderly one; the profiles
// still in the buffer are lost, and the texts say the files may be.
TEST_F(OrderlyEndFiles, RepeatedSignalsForceTheEnd) {
  EXPECT_EXIT(
      {
        start_child();
        furtherSignals.assign(forcedEndSignals, SIGINT);
        testPrProfiles = write_block;
        raise(SIGINT);
        check_signal();
        _exit(1);
      },
      testing::ExitedWithCode(trForcedEnd.code & 0xff), "");
  const std::string codeLine = num(trForcedEnd.code) + ": " + trForcedEnd.text;
  EXPECT_NE(std::string(trForcedEnd.text).find("the output files may be incomplete"),
            std::string::npos);
  const std::string stat = read_file(path("run.stat"));
  EXPECT_TRUE(ends_with(stat, "\n" + codeLine + "\n")) << stat;
  EXPECT_EQ(stat.find("Interrupted by user"), std::string::npos) << stat;
  EXPECT_FALSE(ends_with(read_file(path("run.1")), kBlockEnd));
  const std::string err = read_file(path("err"));
  EXPECT_EQ(count_of(err, kNote), static_cast<size_t>(forcedEndSignals - 1)) << err;
  EXPECT_TRUE(ends_with(err, "\n " + codeLine + "\n")) << err;
}

// Once the files are complete a signal is ignored without a word: the exit
// status stays the one the .stat file holds.
TEST_F(OrderlyEndFiles, SignalAfterTheFilesAreCompleteChangesNothing) {
  EXPECT_EXIT(
      {
        start_child();
        orderly_end_begins();
        orderly_end_files_complete();
        raise(SIGTERM);
        raise(SIGHUP);
        _exit(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(read_file(path("err")).find(kNote), std::string::npos);
}

// From the start of the orderly end a write or close that a further
// signal interrupts resumes (a pipe's write would otherwise fail with
// EINTR and lose its data); a fault's action stays as it was.
TEST_F(OrderlyEndFiles, WritesResumeAfterAFurtherSignal) {
  EXPECT_EXIT(
      {
        install_signals();
        struct sigaction sa;
        sigaction(SIGINT, nullptr, &sa);
        if ((sa.sa_flags & SA_RESTART) != 0) _exit(1);
        orderly_end_begins();
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
          sigaction(s, nullptr, &sa);
          if (sa.sa_handler != on_signal || (sa.sa_flags & SA_RESTART) == 0) _exit(2);
        }
        sigaction(SIGSEGV, nullptr, &sa);
        if ((sa.sa_flags & SA_RESTART) != 0 || (sa.sa_flags & SA_NODEFER) == 0) _exit(3);
        sigaction(SIGALRM, nullptr, &sa);
        if (sa.sa_handler != on_alarm) _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A fault during the orderly end ends it at once: its code is the last in
// the .stat file too, after what was already written there.
TEST_F(OrderlyEndFiles, FaultDuringTheEndLeavesItsCodeLast) {
  EXPECT_EXIT(
      {
        start_child();
        fflush(statFile);
        testPrProfiles = [](int) { raise(SIGFPE); };
        exitTR(0, "Completed successfully");
      },
      testing::ExitedWithCode(100 + SIGFPE), "");
  const std::string stat = read_file(path("run.stat"));
  EXPECT_EQ(stat.rfind("stat head\n", 0), 0u) << stat;
  EXPECT_TRUE(ends_with(stat, "\n" + num(100 + SIGFPE) + ": (" + num(SIGFPE) +
                                  ") Floating point exception\n"))
      << stat;
}

// exitTR entered again from inside itself ends with the second code, which
// is then also the last in the .stat file.
TEST_F(OrderlyEndFiles, SecondEntryLeavesItsCodeLast) {
  EXPECT_EXIT(
      {
        start_child();
        fflush(statFile);
        testPrProfiles = [](int) { exitTR(trDateTooLong); };
        exitTR(0, "Completed successfully");
      },
      testing::ExitedWithCode(trDateTooLong.code & 0xff), "");
  const std::string stat = read_file(path("run.stat"));
  EXPECT_EQ(stat.rfind("stat head\n", 0), 0u) << stat;
  EXPECT_TRUE(ends_with(stat, std::string("\n") + num(trDateTooLong.code) + ": " +
                                  trDateTooLong.text + "\n"))
      << stat;
}

// The count of further signals: forcedEndSignals within forcedEndWindow
// seconds of the first of them force the end; a later one starts anew.
struct Noted {
  const char *name;
  std::vector<double> times;  // seconds
  bool forces;                // at the last of them
};

class FurtherSignalCount : public ::testing::TestWithParam<Noted> {};

TEST_P(FurtherSignalCount, ForcesOnlyAQuickRun) {
  FurtherSignals noted{0, 0.};
  const std::vector<double> &times = GetParam().times;
  for (size_t i = 0; i + 1 < times.size(); i++)
    ASSERT_FALSE(further_signal_forces(noted, times[i])) << i;
  EXPECT_EQ(further_signal_forces(noted, times.back()), GetParam().forces);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FurtherSignalCount,
    testing::Values(Noted{"One", {100.}, false}, Noted{"Two", {100., 100.1}, false},
                    Noted{"ThreeAtOnce", {100., 100., 100.}, true},
                    Noted{"ThreeWithinTheWindow", {100., 102., 100. + forcedEndWindow}, true},
                    Noted{"ThirdPastTheWindow", {100., 101., 100.01 + forcedEndWindow}, false},
                    Noted{"NewWindowAfterALateOne", {100., 110., 111., 112.}, true}),
    [](const testing::TestParamInfo<Noted> &i) { return std::string(i.param.name); });

}  // namespace
