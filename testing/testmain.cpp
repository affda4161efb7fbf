// The main of every test program. ctest runs each case as a process of its own;
// each gets a fresh private folder as TMPDIR (and as gtest's TEST_TMPDIR and the
// XDG runtime folder Qt would otherwise make as /tmp/runtime-<user>). Whatever a
// case, a library or a child process it starts writes there is removed when the
// process ends, passed or failed, or is stopped by SIGTERM, SIGINT or SIGHUP, so
// no run leaves anything in the shared temporary folder and two runs at once
// never see each other's files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_folder;

void removeFolder() {
  if (g_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  g_folder.clear();
}

void onStopSignal(int signal) {
  removeFolder();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void enterPrivateTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/parvane-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;  // keep the inherited folder: tests still run
  g_folder = pattern;
  // Servers a test starts may run as their own users (dovecot's): they must be
  // able to pass through to the folders the test hands them.
  ::chmod(g_folder.c_str(), 0711);
  const std::string runtime = g_folder + "/xdg-runtime";
  ::mkdir(runtime.c_str(), 0700);  // Qt refuses a runtime folder others can enter
  ::setenv("TMPDIR", g_folder.c_str(), 1);
  ::setenv("TEST_TMPDIR", g_folder.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::atexit(removeFolder);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, onStopSignal);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  enterPrivateTempFolder();
  const int status = RUN_ALL_TESTS();
  removeFolder();
  return status;
}
