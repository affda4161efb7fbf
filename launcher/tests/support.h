#pragma once
// A sandbox for running the built launcher as a user would: a temporary
// program folder whose path holds a blank and "$", fake PARVANEMAIN and
// PARVANECONFIG scripts that record their working folder, PATH and arguments
// and exit with $FAKE_STATUS, and a private HOME, XDG folders and registry.
// The launcher runs with exactly the environment built here (no DISPLAY).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parvane::launcher::testing {

namespace fs = std::filesystem;

// What a fake program wrote when it was started.
struct StartRecord {
  std::string program;  // its own file, as started
  std::string workingFolder;
  std::optional<std::string> path;  // nullopt: PATH was unset
  std::vector<std::string> arguments;
};

struct RunResult {
  int status = -1;
  std::string errors;  // the launcher's stderr
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644));

// Runs a program with exactly `environment` (nullopt values are left out), in
// `workingFolder`, with its stderr captured; bounded to 60 seconds.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::optional<std::string>>& environment,
                     const fs::path& workingFolder);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path root;
  fs::path program;  // the program folder, with PARVANE and the fakes
  fs::path home, dataHome, configHome, systemData, registry, records;
  // The environment the launcher gets; tests change entries (nullopt removes one).
  std::map<std::string, std::optional<std::string>> environment;

  fs::path launcher() const { return program / "PARVANE"; }
  fs::path ini() const { return program / "PARVANE.ini"; }
  // A Notes program folder made by `nsfstub init-program`.
  fs::path makeNotesFolder(const std::string& name) const;

  RunResult run(const std::vector<std::string>& arguments = {}, const fs::path& workingFolder = {}) const;
  // The whole record of the fake program, or nullopt when it was not started
  // (or is still writing it).
  std::optional<StartRecord> started(const std::string& program) const;
  // Every file under the folder with its bytes and modification time, to see what a run changed.
  static std::map<std::string, std::string> snapshot(const fs::path& folder);
};

}  // namespace parvane::launcher::testing
