#pragma once
// What the tests under Xvfb share: a shell line, children stopped by their
// id, and an Xvfb of their own on a free display.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace parvane::testing_xvfb {

inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A child process stopped by its id when the test ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The given variables replace inherited ones of the same name (the first
  // of two equal names would win).
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : extraEnv) replaced = replaced || x.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& e : extraEnv) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Starts Xvfb (the child) with one screen of the given size and depth and
// returns its display name, "" when it did not start.
inline std::string StartXvfb(Child& xvfb, const std::string& screen = "1280x1024x24") {
  int fds[2];
  if (pipe(fds) != 0) return {};
  xvfb.pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                    "tcp"},
                   {});
  close(fds[1]);
  if (xvfb.pid <= 0) return {};
  std::string number;
  char c;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 500 && number.find('\n') == std::string::npos; ++i) {
    while (read(fds[0], &c, 1) == 1) number += c;
    if (number.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) return {};
  return ":" + number.substr(0, number.find('\n'));
}

// Waits until xwininfo lists a window of that name. The sanitizer build on a
// busy machine can take half a minute to bring a Qt window up.
inline bool WaitForWindow(const std::string& display, const std::string& name, std::string& tree) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // xwininfo prints window names in the locale's charset: without a UTF-8
    // locale (LANG unset, LANG=C) a Japanese title would be a conversion error.
    tree = Shell("DISPLAY=" + display + " LC_ALL=C.UTF-8 xwininfo -root -tree 2>/dev/null");
    if (tree.find(name) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Grabs the root window of `display` into `png` (replaced) with the
// screen-grab program, a second process.
inline ::testing::AssertionResult GrabScreen(const std::string& grabber, const std::string& display,
                                             const std::filesystem::path& png) {
  std::filesystem::create_directories(png.parent_path());
  std::filesystem::remove(png);
  Child grab;
  grab.pid = Spawn({grabber, png.string()}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  if (grab.pid <= 0) return ::testing::AssertionFailure() << "the screen grab did not start";
  int status = 0;
  if (waitpid(grab.pid, &status, 0) != grab.pid) return ::testing::AssertionFailure() << "waitpid";
  grab.pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return ::testing::AssertionFailure() << "the screen grab failed, status " << status;
  if (!std::filesystem::exists(png)) return ::testing::AssertionFailure() << png << " was not written";
  return ::testing::AssertionSuccess();
}

}  // namespace parvane::testing_xvfb
