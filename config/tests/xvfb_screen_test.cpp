// The real window: PARVANECONFIG under Xvfb (xcb), found by xwininfo under
// its caption and grabbed from the root window into a PNG kept in the build
// folder.
#include <filesystem>
#include <fstream>

#include "xvfb_support.h"

namespace fs = std::filesystem;
using namespace parvane::testing_xvfb;

namespace {

TEST(PARVANECONFIGUnderXvfb, ShowsTheJapaneseWindow) {
  // Without a Japanese font the captions would be boxes: say so loudly.
  ASSERT_FALSE(Shell("fc-list :lang=ja family").empty())
      << "no Japanese font installed (fonts-ipafont-gothic): the screenshot would show no Japanese text";
  ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is not installed (xvfb)";

  Child xvfb;
  std::string display = StartXvfb(xvfb);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  fs::path home = fs::temp_directory_path() / ("cfgxvfb" + std::to_string(getpid()));
  fs::create_directories(home);
  std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "PARVANE_HOME=" + home.string(),
                                  "LANG=C.UTF-8"};
  Child window;
  window.pid = Spawn({PARVANECONFIG_PATH}, env);
  ASSERT_GT(window.pid, 0);

  std::string caption = "Parvane 環境設定";
  std::string tree;
  ASSERT_TRUE(WaitForWindow(display, caption, tree)) << tree;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it paint

  fs::path png = fs::path(ARTIFACT_DIR) / "parvaneconfig-xvfb.png";
  ASSERT_TRUE(GrabScreen(SCREENGRAB_PATH, display, png));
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
