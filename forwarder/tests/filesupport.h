#pragma once
// Small file helpers for the forwarder's tests: a scratch folder removed at the
// end, listing and reading files, and running Debian's Python on them.
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

namespace parvane::forwarder::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "pvtest");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);
// The names that begin with prefix.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& prefix);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// While it lives, no file this process writes may grow past `bytes`: a write
// beyond fails with EFBIG (SIGXFSZ ignored), as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_{};
  sighandler_t oldHandler_;
};

// Runs /usr/bin/python3 with the script text and arguments; returns its
// standard output. Raises std::runtime_error when it exits non-zero.
std::string RunPython(const std::string& script, const std::vector<std::string>& args = {});

}  // namespace parvane::forwarder::testing
