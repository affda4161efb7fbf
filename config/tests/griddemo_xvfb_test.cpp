// The demo grid under Xvfb (xcb) with its option menu open, grabbed from the
// root window into a PNG kept in the build folder.
#include <filesystem>
#include <fstream>

#include "xvfb_support.h"

namespace fs = std::filesystem;
using namespace parvane::testing_xvfb;

namespace {

TEST(GridDemoUnderXvfb, ShowsTheGridWithItsOptionMenuOpen) {
  ASSERT_FALSE(Shell("fc-list :lang=ja family").empty())
      << "no Japanese font installed (fonts-ipafont-gothic): the titles would show no Japanese text";
  ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is not installed (xvfb)";
  Child xvfb;
  std::string display = StartXvfb(xvfb);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  Child demo;
  demo.pid = Spawn({GRIDDEMO_PATH, "--menu"}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8"});
  ASSERT_GT(demo.pid, 0);
  std::string tree;
  ASSERT_TRUE(WaitForWindow(display, "Enhanced grid demo", tree)) << tree;
  ASSERT_TRUE(WaitForWindow(display, "Grid options", tree)) << "the option menu did not open:\n" << tree;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let both paint

  fs::path png = fs::path(ARTIFACT_DIR) / "griddemo-menu-xvfb.png";
  ASSERT_TRUE(GrabScreen(SCREENGRAB_PATH, display, png));
  EXPECT_GT(fs::file_size(png), 10000u) << png;
}

}  // namespace
