// A private temporary folder for a test process (see privatetemp.h).
#include "testing/privatetemp.h"

#include <cerrno>
#include <csignal>
#include <cstring>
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

constexpr const char* kPrefix = "parvane-test-";

// A process killed outright (SIGKILL at a timeout) cannot remove its folder;
// the folder's name carries its process id, so the next test process removes
// the folders of processes that no longer exist.
void removeFoldersOfEndedProcesses(const std::string& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kPrefix)));
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

void EnterPrivateTempFolder() {
  const char* env = std::getenv("TMPDIR");
  const std::string base = env && *env ? env : "/tmp";
  removeFoldersOfEndedProcesses(base);
  std::string pattern = base + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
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
