// The settings window on a real X server of a given size (PARVANE_XVFB_SCREEN,
// "1366x768" by default), over a filled PARVANE.ini: it is placed as the
// program places it, "設定" lies inside the screen, a click on it from
// outside (xdotool, through the X server) saves, and the screen is grabbed
// into build/artifacts/parvaneconfig-<size>.png.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "config/configwindow.h"
#include "platform/ui/headless.h"
#include "settings/settingsfile.h"
#include "xvfb_support.h"

namespace fs = std::filesystem;
using namespace parvane;
using namespace parvane::testing_xvfb;

namespace {

// Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty string
// rather than an error, so a missing PARVANE.ini shows up as a failed search in the expectations.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every setting a user fills in, as PARVANECONFIG itself would have saved it.
void WriteFilledSettings(const fs::path& home) {
  // Creates `home` too when it is missing, since parent folders are made along the way.
  fs::create_directories(home / "notes");
  // The temporary stream leaves an empty file and closes it at the end of the statement, so it is
  // on disk before NotesPath names its folder.
  std::ofstream(home / "notes" / "Notes.exe") << "";
  // Starts from the defaults, so a field not assigned below keeps its default value.
  settings::ParvaneSettings s = settings::ConfigDefaults();
  s.MailDbSelect = false;
  s.MailDbPath1 = "mail01.example.co.jp";
  s.MailDbPath2 = "mail\\taro.nsf";
  s.MailBox = true;
  s.Format = 1;
  s.MailBoxPath = (home / "stored").string();
  s.Smtp = true;
  s.SmtpHost = "smtp.example.co.jp";
  s.SmtpPort = "587";
  s.MailFrom = "<taro@example.co.jp>";
  // Two entries: the test looks for RCPTTOS.Count=2 after the save.
  s.RcptTo = {"<taro@example.com>", "<hanako@example.com>"};
  s.RcptTo2 = "<pager@example.com>";
  s.Pop3 = true;
  s.Pop3Host = "pop.example.co.jp";
  s.Pop3User = "taro";
  s.Pop3Pass = "pop-secret";
  s.Auth = true;
  s.AuthUser = "taro";
  s.AuthPass = "auth-secret";
  s.NotesPath = (home / "notes").string();
  s.Pass = "notes-secret";
  s.AddrServer = "names01.example.co.jp";
  settings::TIniGT store;
  settings::ConfigureSettingsStore(store);
  settings::WriteConfigSettings(store, s);
}

// Locals are destroyed in reverse order, also when an ASSERT returns early: window, application,
// settings folder, then the X server. Keep the declarations in this order, or Qt would lose its
// display while still running.
TEST(SettingsWindowUnderXvfb, FitsTheScreenAndTheSaveButtonSaves) {
  ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is not installed (xvfb)";
  ASSERT_TRUE(fs::exists("/usr/bin/xdotool")) << "xdotool is not installed";
  ASSERT_FALSE(Shell("fc-list :lang=ja family").empty()) << "no Japanese font installed (fonts-ipafont-gothic)";
  const char* wanted = std::getenv("PARVANE_XVFB_SCREEN");
  // One string serves three uses: "1366x768" becomes the Xvfb screen "1366x768x24", is compared
  // with the geometry Qt reports, and names the PNG.
  const std::string size = wanted ? wanted : "1366x768";
  Child xvfb;
  const std::string display = StartXvfb(xvfb, size + "x24");
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  const fs::path home = fs::temp_directory_path() / ("cfgfit" + std::to_string(getpid()));
  fs::create_directories(home);
  // A failed ASSERT leaves the function at once; the destructor removes the folder on that path as
  // well.
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{home};
  setenv("PARVANE_HOME", home.c_str(), 1);
  WriteFilledSettings(home);
  const std::string before = ReadFile(home / "PARVANE.ini");

  // Both variables must be set before QApplication is constructed, because Qt chooses its platform
  // plugin and connects to the display there.
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // QApplication keeps references to argc and argv, so they have to outlive it.
  int argc = 1;
  char name[] = "xvfb_window_test";
  char* argv[] = {name, nullptr};
  auto application = std::make_unique<QApplication>(argc, argv);
  std::ostringstream boxes;
  ui::HeadlessUiServices services(boxes);
  auto window = std::make_unique<config::TFRM_PARVANE_CONFIG>(services);
  QScreen* screen = window->screen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->geometry();
  // Also shows that Qt's coordinates match X pixels one to one, which the xdotool click below
  // relies on.
  EXPECT_EQ(QString("%1x%2").arg(area.width()).arg(area.height()).toStdString(), size);
  window->PlaceOnScreen(screen->availableGeometry());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::qWait(500);

  // Taken after the window is exposed, when its final position is known; earlier, the global
  // coordinates could still change.
  const QRect button(window->BTN_OK->mapToGlobal(QPoint(0, 0)), window->BTN_OK->size());
  EXPECT_TRUE(area.contains(button)) << button.x() << "," << button.y() << " " << button.width() << "x"
                                      << button.height();
  EXPECT_TRUE(area.contains(window->frameGeometry()));
  EXPECT_TRUE(window->BTN_OK->isVisible());

  const fs::path png = fs::path(ARTIFACT_DIR) / ("parvaneconfig-" + size + ".png");
  // GrabScreen blocks in waitpid, so Qt handles no events here meanwhile; the painting must be
  // done by the waits above.
  ASSERT_TRUE(GrabScreen(SCREENGRAB_PATH, display, png));
  EXPECT_GT(fs::file_size(png), 20000u) << png;

  // The click goes through the X server, as a user's does.
  const QPoint centre = button.center();
  // Spawn returns without waiting for xdotool, which leaves this process free to receive the
  // click. The Child destructor reaps it.
  Child click;
  click.pid = Spawn({"/usr/bin/xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()), "click",
                     "1"},
                    {"DISPLAY=" + display});
  ASSERT_GT(click.pid, 0);
  // qWait runs the event loop, which is what delivers the click to the button; a plain sleep would
  // leave Saved() unchanged until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!window->Saved() && std::chrono::steady_clock::now() < deadline) QTest::qWait(50);
  EXPECT_TRUE(window->Saved()) << boxes.str();
  const std::string after = ReadFile(home / "PARVANE.ini");
  EXPECT_NE(after.find("SMTPHOST=\"smtp.example.co.jp\""), std::string::npos) << after;
  EXPECT_NE(after.find("RCPTTOS.Count=2"), std::string::npos) << after;

  // Widgets must be gone before QApplication is, and QApplication before the Xvfb child is stopped
  // at the end of the scope.
  window.reset();
  application.reset();
  unsetenv("PARVANE_HOME");
}

}  // namespace
