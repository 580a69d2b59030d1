// The start-up check of the default texts when it fails: this program links
// the test model built with illegal defaults (see tests/testmodel). Every
// declaration is tested, each failure reported, then the closing line and
// exit status -5, with no output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "InOut.h"
#include "run_demo.h"

namespace {

TEST(BadDefaults, EveryFailureThenTheClosingLineAndMinus5) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string dir = fresh_dir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const std::string errPath = dir + "/err";
  EXPECT_EXIT(
      {
        if (freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(1);
        check_PAR_format();
        _exit(0);
      },
      testing::ExitedWithCode(251), "");
  ASSERT_EQ(chdir(cwd), 0);
  const std::string longName =
      "tmFormatWithANameOfEightyCharactersOneMoreThanTheReadersNameFieldXxxxxxxxxxxxxxx";
  EXPECT_EQ(read_file(errPath),
            "testmodel: The default value of \"tmLen\" (double), 2.5f, has illegal trailing "
            "characters: f\n"
            "testmodel: The default value of \"tmCount\" (int), 0x3, has illegal trailing "
            "characters: x3\n"
            "testmodel: DORVANTIC cannot yet handle type \"bool\" used for input parameter "
            "\"tmOn\"\n"
            "testmodel: The default value of \"tmMark\" (char), 35, has illegal trailing "
            "characters: 35\n"
            "testmodel: The name of input parameter \"" +
                longName +
                "\" is longer than MAX1_STR_LEN-1 of InOut. Adjust one or the other.\n"
                " ... CORRECT THE ABOVE ERROR(S) AND RECOMPILE ...\n");
  // Nothing but the captured error text: no .stat, no exitTR output.
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename(), "err");
    files++;
  }
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
