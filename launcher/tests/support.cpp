/*
 * Gives each test its own folder tree, runs the launcher inside it and reads back what happened.
 * The Sandbox constructor builds the tree and the environment, which a test may change before
 * run() hands it to runProgram. Started scripts write into the folder named by REC, and started()
 * parses that record. A record stays until the same script starts again, so after several runs it
 * may come from an earlier one.
 */
#include "launcher/tests/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/os/tempfiles.h"

namespace parvane::launcher::testing {

namespace {

// Records its own file, working folder, PATH (or that it was unset) and each
// argument, then "end" so a reader knows the record is whole, and says on
// stderr that it started.
const char* const kFakeProgram =
    "#!/bin/sh\n"
    "out=\"$REC/${0##*/}\"\n"
    "printf 'program=%s\\n' \"$0\" > \"$out\"\n"
    "printf 'cwd=%s\\n' \"$(pwd)\" >> \"$out\"\n"
    "if [ \"${PATH+set}\" = set ]; then printf 'PATH=%s\\n' \"$PATH\"; else printf 'PATH unset\\n'; fi >> \"$out\"\n"
    "for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done >> \"$out\"\n"
    "printf 'end\\n' >> \"$out\"\n"
    "printf 'started %s\\n' \"${0##*/}\" >&2\n"
    "exit \"${FAKE_STATUS:-0}\"\n";

}  // namespace

std::string readFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string; started() relies on this for a script
  // that never ran.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so a script is no longer open for
  // writing when it is executed.
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::optional<std::string>>& environment,
                     const fs::path& workingFolder) {
  const fs::path errorsFile = fs::path(os::createTempFile(os::tempFolder(), "pvlaunch", ".err"));
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argvText, so it must be complete by now: growing it later could move
  // the strings.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) {
    if (value) envText.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened without O_CREAT, since the temporary file already exists. File actions run in the order
  // added, so this comes before the folder change.
  posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);

  RunResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With WNOHANG, 0 means the child is still running; once it has ended, the call reaps it and
  // fills status.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit code of 3 gives 3; a child ended by a signal, including the SIGKILL at the deadline,
  // gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.errors = readFile(errorsFile);
  fs::remove(errorsFile);
  return result;
}

Sandbox::Sandbox() {
  root = os::createTempFolder("pvlaunch");
  program = root / "prog a$b";
  home = root / "home";
  dataHome = root / "data";
  configHome = root / "config";
  systemData = root / "sys";
  registry = root / "registry.ini";
  records = root / "records";
  // The registry is left out because it is a file path; nothing creates that file here.
  for (const fs::path& folder : {program, home, dataHome, configHome, systemData, records}) {
    fs::create_directories(folder);
  }
  // Needs the program folder made by the loop above.
  fs::copy_file(PARVANE_LAUNCHER_PATH, launcher());
  for (const char* name : {"PARVANEMAIN", "PARVANECONFIG"}) writeFile(program / name, kFakeProgram, fs::perms(0755));
  // FAKE_STATUS is not set, so the scripts exit with 0 until a test adds it.
  environment = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", dataHome.string()},
      {"XDG_CONFIG_HOME", configHome.string()},
      // The system's own MIME database stays visible, as on a desktop.
      {"XDG_DATA_DIRS", systemData.string() + ":/usr/share"},
      {"PARVANE_REGISTRY", registry.string()},
      {"PATH", "/usr/bin:/bin"},
      {"REC", records.string()},
  };
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, which would end the process from a
  // destructor.
  fs::remove_all(root, ignored);
}

fs::path Sandbox::makeNotesFolder(const std::string& name) const {
  const fs::path folder = root / name;
  // Runs with an empty environment, not the sandbox's own.
  const RunResult made = runProgram(NSFSTUB_PATH, {"init-program", folder.string()}, {}, root);
  if (made.status != 0) throw std::runtime_error("nsfstub init-program failed: " + made.errors);
  return folder;
}

RunResult Sandbox::run(const std::vector<std::string>& arguments, const fs::path& workingFolder) const {
  return runProgram(launcher().string(), arguments, environment, workingFolder.empty() ? root : workingFolder);
}

std::optional<StartRecord> Sandbox::started(const std::string& name) const {
  const std::string text = readFile(records / name);
  // The closing "end" line is written last, so a missing, empty or partial record stops here.
  if (!text.ends_with("end\n")) return std::nullopt;
  StartRecord record;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("program=", 0) == 0) record.program = line.substr(8);
    if (line.rfind("cwd=", 0) == 0) record.workingFolder = line.substr(4);
    // "PATH unset" does not match, leaving path as nullopt, while an empty PATH gives an empty
    // string.
    if (line.rfind("PATH=", 0) == 0) record.path = line.substr(5);
    // Drops the five characters of "arg=[" and the final "]": "arg=[a b]" has 9, so 3 are kept.
    // "arg=[]" yields an empty argument.
    if (line.rfind("arg=[", 0) == 0) record.arguments.push_back(line.substr(5, line.size() - 6));
  }
  return record;
}

std::map<std::string, std::string> Sandbox::snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto stamp = fs::last_write_time(entry.path()).time_since_epoch().count();
    // The time stamp makes a rewrite with identical bytes show up as a change, provided the
    // modification time moved.
    files[entry.path().string()] = std::to_string(stamp) + ":" + readFile(entry.path());
  }
  return files;
}

}  // namespace parvane::launcher::testing
