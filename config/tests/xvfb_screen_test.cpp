// The real window: PARVANECONFIG under Xvfb (xcb), found by xwininfo under
// its caption and grabbed from the root window into a PNG kept in the build
// folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) {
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

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdoutFd = -1) {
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

TEST(PARVANECONFIGUnderXvfb, ShowsTheJapaneseWindow) {
  // Without a Japanese font the captions would be boxes: say so loudly.
  ASSERT_FALSE(Shell("fc-list :lang=ja family").empty())
      << "no Japanese font installed (fonts-ipafont-gothic): the screenshot would show no Japanese text";
  ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is not installed (xvfb)";

  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child xvfb;
  xvfb.pid = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp"},
                   {});
  close(fds[1]);
  ASSERT_GT(xvfb.pid, 0);
  std::string number;
  char c;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (int i = 0; i < 500 && number.find('\n') == std::string::npos; ++i) {
    while (read(fds[0], &c, 1) == 1) number += c;
    if (number.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fds[0]);
  ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
  std::string display = ":" + number.substr(0, number.find('\n'));

  fs::path home = fs::temp_directory_path() / ("cfgxvfb" + std::to_string(getpid()));
  fs::create_directories(home);
  std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "PARVANE_HOME=" + home.string(),
                                  "LANG=C.UTF-8"};
  Child window;
  window.pid = Spawn({PARVANECONFIG_PATH}, env);
  ASSERT_GT(window.pid, 0);

  std::string caption = "Parvane 環境設定";
  std::string tree;
  for (int i = 0; i < 150; ++i) {
    tree = Shell("DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null");
    if (tree.find(caption) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(tree.find(caption), std::string::npos) << tree;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it paint

  fs::path png = fs::path(ARTIFACT_DIR) / "parvaneconfig-xvfb.png";
  fs::create_directories(png.parent_path());
  fs::remove(png);
  Child grab;
  grab.pid = Spawn({SCREENGRAB_PATH, png.string()}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  int status = 0;
  ASSERT_EQ(waitpid(grab.pid, &status, 0), grab.pid);
  grab.pid = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(png));
  // A painted window compresses far worse than an empty screen.
  EXPECT_GT(fs::file_size(png), 20000u) << png;
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  fs::remove_all(home);
}

TEST(PARVANECONFIGUnderXvfb, NoDisplayEndsWithOneLineAndStatus2) {
  std::string out = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(PARVANECONFIG_PATH) +
                        " 2>&1; echo status=$?");
  EXPECT_NE(out.find("no display"), std::string::npos) << out;
  EXPECT_NE(out.find("status=2"), std::string::npos) << out;
}

}  // namespace
