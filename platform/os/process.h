#pragma once
// Starting other programs: posix_spawn, either waiting for the exit status or
// detached. A detached child is reaped by a small thread that waits for that
// one process, so it never lingers as a zombie and no SIGCHLD handler is needed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::os {

// argv[0] is program. A program without "/" is searched for in PATH.
// The child gets this process's environment and no descriptors other than
// 0, 1 and 2. It starts in workingFolder, or in this process's working folder
// when that is empty; a folder that cannot be entered means it is not started.
struct ProcessCommand {
  std::string program;
  std::vector<std::string> arguments;  // after argv[0]
  std::string workingFolder = {};
};

// Runs the command and waits for it. The exit status (0..255), or 128 plus the
// signal number when a signal ended it; nullopt when it could not be started.
std::optional<std::uint32_t> runAndWait(const ProcessCommand& command);

// Starts the command without waiting: the child's process id, or nullopt when
// it could not be started.
std::optional<int> startDetached(const ProcessCommand& command);

// Splits a command line by the rules Windows programs use: blanks and tabs
// separate arguments; double quotes group (a doubled quote inside quotes is a
// literal quote); 2n backslashes before a quote give n backslashes, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace parvane::os
