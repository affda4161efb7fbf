/*
 * Gives the tests scratch folders, whole-file reads and writes, a lowered file size limit and a
 * way to run Python scripts. The folder and the limit are tied to object lifetime, so leaving a
 * scope removes the one and lifts the other. RunPython builds on the others: it writes its script
 * into a ScratchFolder of its own, which outlives the child process.
 */
#include "tests/filesupport.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/tempfiles.h"

namespace parvane::forwarder::testing {

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(os::createTempFolder(prefix)) {}

// The error_code overload keeps a failed removal from throwing out of the destructor.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ListFolder(const std::string& folder) { return ListFolder(folder, ""); }

// An empty prefix matches every name, which is how the one-argument form lists the whole folder.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  // directory_iterator gives no fixed order, so tests can compare lists only after this sort.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
  ::getrlimit(RLIMIT_FSIZE, &old_);
  struct rlimit limited = old_;
  // Only the soft limit drops; the hard limit stays, so the destructor may raise it again without
  // privileges.
  limited.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("cannot set the file size limit");
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  // Restored after the limit, so no write can meet the low limit while SIGXFSZ has its old action.
  std::signal(SIGXFSZ, oldHandler_);
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  ScratchFolder folder("pvpy");
  const std::string scriptPath = folder / "script.py";
  WriteFile(scriptPath, script);
  std::string command = "/usr/bin/python3 '" + scriptPath + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start python");
  std::string output;
  char buffer[4096];
  // Reads to end of file before pclose, so a script with much output does not block on a full
  // pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = ::pclose(pipe);
  // A script killed by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("python failed: " + output);
  }
  return output;
}

}  // namespace parvane::forwarder::testing
