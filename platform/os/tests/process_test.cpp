/*
 * Starts real child processes through runAndWait and startDetached and checks what comes back: an
 * exit status or a pid, or nullopt when the program could not be started. The commands run in sh,
 * which reports its arguments and working folder through files that the test reads back. The check
 * for a reaped child relies on a mounted /proc. The last test only splits strings and starts
 * nothing.
 */
#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace parvane::os {
namespace {

TEST(ProcessTest, RunAndWaitReturnsTheExitStatus) {
  EXPECT_EQ(runAndWait({"/bin/sh", {"-c", "exit 7"}}), 7u);
  EXPECT_EQ(runAndWait({"sh", {"-c", "exit 0"}}), 0u);  // found through PATH
  // $$ is the shell's own pid, so the child dies of signal 9 and the expected status is 128 + 9 =
  // 137.
  EXPECT_EQ(runAndWait({"/bin/sh", {"-c", "kill -9 $$"}}), 128u + 9u);
}

TEST(ProcessTest, AMissingProgramIsNotStarted) {
  EXPECT_EQ(runAndWait({"/nonexistent/program", {}}), std::nullopt);
  EXPECT_EQ(runAndWait({"parvane-no-such-program", {}}), std::nullopt);
  EXPECT_EQ(startDetached({"/nonexistent/program", {}}), std::nullopt);
}

// The process entry of a reaped child disappears; a zombie's stays with state Z.
bool processGone(int pid) {
  struct stat st {};
  return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

TEST(ProcessTest, ADetachedChildIsReapedWithoutWaiting) {
  const auto pid = startDetached({"/bin/sh", {"-c", "exit 3"}});
  ASSERT_TRUE(pid.has_value());
  // The child exits in its own time, so poll for up to five seconds; the loop ends as soon as the
  // entry is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!processGone(*pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(processGone(*pid)) << "child " << *pid << " left as a zombie";
}

TEST(ProcessTest, TheChildGetsItsArgumentsUnchanged) {
  const std::string out = ::testing::TempDir() + "parvane_process_args.txt";
  // After the script, sh -c takes the next argument as $0 and the rest as "$@", so out names the
  // file and each remaining argument is printed with a "|" behind it.
  ASSERT_EQ(runAndWait({"/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "\"q\""}}), 0u);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a b|\"q\"|");
  std::remove(out.c_str());
}

TEST(ProcessTest, TheChildStartsInTheGivenWorkingFolder) {
  const std::string folder = ::testing::TempDir() + "parvane process cwd $x";
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/pwd.txt";
  ASSERT_EQ(runAndWait({"/bin/sh", {"-c", "pwd -P > pwd.txt"}, folder}), 0u);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
  // as well.
  EXPECT_EQ(text, std::filesystem::canonical(folder).string() + "\n");
  // A folder that cannot be entered is a start that failed, not a child in the wrong place.
  EXPECT_EQ(runAndWait({"/bin/sh", {"-c", "exit 0"}, folder + "/missing"}), std::nullopt);
  std::filesystem::remove_all(folder);
}

TEST(ProcessTest, SplitCommandLineFollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // An even run of backslashes before a quote is halved and the quote still groups: a\\"b c" gives
  // a\b c. An odd run is halved and the quote becomes text: a\\\"b gives a\"b. Other backslashes
  // stay as they are.
  const Case cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"("a ""q"" b")", {R"(a "q" b)"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
}  // namespace parvane::os
