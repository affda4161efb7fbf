// A private temporary folder for a test process (see privatetemp.h).
#include "testing/privatetemp.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace parvane_testing {
namespace {

std::string g_folder;
pid_t g_owner = 0;

// A forked child that exits runs the same exit handlers: only the process that
// made the folder removes it.
void removeFolder() {
  if (g_folder.empty() || ::getpid() != g_owner) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  g_folder.clear();
}

void onStopSignal(int signal) {
  removeFolder();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void EnterPrivateTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/parvane-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;  // keep the inherited folder: tests still run
  g_folder = pattern;
  g_owner = ::getpid();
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

}  // namespace parvane_testing
