/*
 * Starts child programs through one spawn helper and turns their wait status into a plain number.
 * runAndWait blocks until the child ends, while startDetached hands the wait to a detached thread
 * and returns at once. splitCommandLine is independent of both and turns a command line into
 * arguments.
 */
#include "platform/os/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace parvane::os {

namespace {

// Spawns the command; the child's pid, or nullopt when it could not be started
// (glibc reports a failed exec through posix_spawn's result).
std::optional<pid_t> spawn(const ProcessCommand& command) {
  // The pointers borrow from command, which must stay unchanged until the spawn call returns; the
  // casts only satisfy the C signature.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // File actions run in the child before the exec, so a relative program name containing "/" is
  // looked up from workingFolder, not from the caller's folder.
  if (!command.workingFolder.empty() &&
      posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  pid_t pid = 0;
  const bool searchPath = command.program.find('/') == std::string::npos;
  const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return pid;
}

std::uint32_t statusOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  // A child killed by signal 9 gives 128 + 9 = 137, the number a shell would report.
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

}  // namespace

std::optional<std::uint32_t> runAndWait(const ProcessCommand& command) {
  const std::optional<pid_t> pid = spawn(command);
  if (!pid) return std::nullopt;
  int status = 0;
  // A signal handled in this process can interrupt the wait, which then has to be repeated or the
  // child would stay unreaped.
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return statusOf(status);
}

std::optional<int> startDetached(const ProcessCommand& command) {
  const std::optional<pid_t> pid = spawn(command);
  if (!pid) return std::nullopt;
  // The pid is captured by value because the thread outlives this call.
  std::thread([child = *pid] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return *pid;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is kept and the quote is left for the next round, where it opens or closes a
        // group.
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        // The group stays open after a doubled quote, so "a""b" is the single argument a"b.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    // Reached for an empty pair of quotes too, so "" yields an empty argument; an unclosed quote
    // runs to the end of the line.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace parvane::os
