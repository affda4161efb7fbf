/*
 * Checks how message box styles are decoded, when a display counts as available, and how the
 * headless services and the tray icon behave without a window. The headless tests give the
 * services an output stream, or capture stderr, and compare what was written with what was
 * returned and what OnBox saw. The tray test uses a subclass that logs the calls of its protected
 * hooks, so the order of press and menu can be compared as one list. Environment variables belong
 * to the whole process, so the test that changes them does it through a scope object that puts
 * them back.
 */
#include <atomic>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/classlib/exception.h"
#include "platform/classlib/thread.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"

using namespace parvane::ui;
using parvane::text::cp932;

namespace {

// One style word and the answers it must give. buttons is compared in order, because the default
// button is chosen by its index in that order.
struct ButtonCase {
  std::uint32_t flags;
  std::vector<int> buttons;
  int byDefault;
  int escape;
};

TEST(MessageBoxStyle, ButtonsDefaultsAndEscape) {
  // In the last row the low four bits are 15, which is no known set, so OK alone remains; the
  // default index is 15 as well, past that single button, and falls back to the first.
  const ButtonCase cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL}, IDOK, IDCANCEL},  // no third button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDABORT},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL},
      {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, IDYES, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {0xF | MB_ICONERROR, {IDOK}, IDOK, IDOK},  // unknown set
      {0xFFFFFFFF, {IDOK}, IDOK, IDOK},
  };
  for (const auto& c : cases) {
    // The flags are printed in hex on a failure, as that is the only sign of which row failed.
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons) << std::hex << c.flags;
    EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.byDefault) << std::hex << c.flags;
    EXPECT_EQ(MessageBoxEscapeButton(c.flags), c.escape) << std::hex << c.flags;
  }
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer from getenv. A null value removes the variable, which is not the same as setting it to
  // an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // No old value means the variable did not exist, so it is removed again and not left behind
  // empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// A null pointer means the variable is unset, "" means it is set but empty; both occur in the rows
// because both must count as no choice.
struct DisplayCase {
  const char* platform;
  const char* display;
  const char* wayland;
  bool available;
};

TEST(DisplayAvailable, FollowsTheEnvironment) {
  const DisplayCase cases[] = {
      {nullptr, nullptr, nullptr, false},  // cron, a systemd timer
      {nullptr, ":0", nullptr, true},
      {nullptr, "", nullptr, false},
      {nullptr, nullptr, "wayland-0", true},
      {"offscreen", ":0", nullptr, false},  // nobody sees an offscreen window
      {"minimal", nullptr, nullptr, false},
      {"xcb", nullptr, nullptr, true},
      {"", ":1", nullptr, true},
  };
  for (const auto& c : cases) {
    // All three variables are set or cleared for each row, so the display of the machine running
    // the test has no influence. They are restored at the end of each pass, before the next row
    // saves its own old values.
    const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(DisplayAvailable(), c.available)
        << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
}

TEST(HeadlessUi, MessageBoxReturnsAtOnceAndWritesToStderr) {
  // Without a stream argument the services write to stderr, which is what the capture relies on.
  HeadlessUiServices ui;
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  // MB_YESNO offers Yes at index 0 and No at index 1; MB_DEFBUTTON2 is 0x100, so index 1 is the
  // answer.
  const int answer = ui.MessageBox(cp932(u"転送を続けますか？"), cp932(u"確認"), MB_YESNO | MB_DEFBUTTON2);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  // One second is a loose bound: enough for a slow machine, yet far less than waiting for a
  // person.
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_NE(err.find("転送を続けますか？"), std::string::npos) << err;  // UTF-8 on stderr
  EXPECT_NE(err.find("確認"), std::string::npos) << err;
  EXPECT_NE(err.find("No"), std::string::npos) << err;
}

TEST(HeadlessUi, EveryKindOfLineEndIsOneLineBreak) {
  std::ostringstream out;
  HeadlessUiServices ui(out);
  // The text has a lone CR, a CR LF pair and a lone LF. The pair must count once, or an empty line
  // would follow the second one.
  ui.MessageBox(cp932(u"一行目\r二行目\r\n三行目\n四行目"), cp932(u"エラー"), MB_OK | MB_ICONERROR);
  EXPECT_EQ(out.str(), "[エラー] 一行目\n二行目\n三行目\n四行目 -> OK\n");
}

TEST(HeadlessUi, InputBoxKeepsItsDefault) {
  std::ostringstream out;
  HeadlessUiServices ui(out);
  std::vector<std::string> seen;
  // The views are copied into strings because the bytes behind them need not last beyond the call.
  ui.OnBox = [&](std::string_view caption, std::string_view text) { seen.push_back(std::string(caption) + "|" + std::string(text)); };
  // InputBox hands back the default when InputQuery answers false, so this also checks that the
  // headless InputQuery confirms nothing.
  EXPECT_EQ(ui.InputBox("Title", cp932(u"名前"), cp932(u"既定")), cp932(u"既定"));
  std::string value = "kept";
  EXPECT_FALSE(ui.InputQuery("Title", "Prompt", value));
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(ui.MessageBox("done", "Info", MB_OK), IDOK);
  // InputBox reaches OnBox through InputQuery, so three calls make three entries.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Title|" + cp932(u"名前"));
  EXPECT_EQ(seen[2], "Info|done");
  // OnBox sees the CP932 bytes as passed in, while the stream gets UTF-8, so a plain literal is
  // searched for here.
  EXPECT_NE(out.str().find("既定"), std::string::npos);
}

TEST(HeadlessUi, NothingIsStartedOrOpened) {
  std::ostringstream out;
  HeadlessUiServices ui(out);
  // Nothing is started, but the program name still goes to the stream, so the output tells what
  // was asked for.
  EXPECT_FALSE(ui.StartDetached("/bin/true", {}));
  EXPECT_FALSE(ui.OpenDocument("/tmp/x.txt"));
  EXPECT_NE(out.str().find("/bin/true"), std::string::npos);
  // A tray icon object exists even with no display and keeps its state, so a program can use it
  // without asking first.
  auto tray = ui.CreateTrayIcon();
  tray->SetTip("PARVANE");
  tray->SetVisible(true);
  EXPECT_EQ(tray->Tip(), "PARVANE");
  EXPECT_TRUE(tray->Visible());
}

TEST(HeadlessUi, ProcessMessagesRunsQueuedCalls) {
  std::ostringstream out;
  HeadlessUiServices ui(out);
  // done is atomic because the worker writes it while the main thread polls it. ranOnMain can be a
  // plain bool, since it is read only after join.
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    parvane::classlib::Synchronize([&] { ranOnMain = parvane::classlib::IsMainThread(); });
    done = true;
  });
  // The main thread has to keep calling ProcessMessages, because the call queued by the worker
  // runs in there. 2000 passes of at least 1 ms allow two seconds or more, and the loop ends early
  // once done is set.
  for (int i = 0; i < 2000 && !done; ++i) {
    ui.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(HeadlessUi, ShowExceptionUsesTheTitleAndTheMessage) {
  std::ostringstream out;
  HeadlessUiServices ui(out);
  ui.SetTitle("PARVANEMAIN");
  std::vector<std::string> seen;
  ui.OnBox = [&](std::string_view caption, std::string_view text) { seen.push_back(std::string(caption) + "|" + std::string(text)); };
  // The system's own exception carries its text in CP932, whereas what() of a standard one is
  // taken as UTF-8 and converted; both must arrive as CP932.
  ui.ShowException(parvane::classlib::EConvertError(std::u16string_view(u"変換できません")));
  ui.ShowException(std::runtime_error("plain ä"));
  // An int is no std::exception and has no message, so the fixed text is shown.
  ui.ShowException(std::make_exception_ptr(42));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "PARVANEMAIN|" + cp932(u"変換できません"));
  EXPECT_EQ(seen[1], "PARVANEMAIN|" + cp932(u"plain ä"));
  EXPECT_EQ(seen[2], "PARVANEMAIN|Unknown exception");
}

// Records what the implementation would show.
class RecordingTray : public TrayIcon {
 public:
  // Handlers and hooks append to the same list, which makes their relative order visible.
  std::vector<std::string> events;

 protected:
  void Update() override { events.push_back("update"); }
  void PopUp(MouseButton button) override { events.push_back("menu " + std::to_string(static_cast<int>(button))); }
};

TEST(TrayIcon, PressThenMenuAndErrorsGoNoFurther) {
  RecordingTray tray;
  tray.OnClick = [&](MouseButton button) { tray.events.push_back("click " + std::to_string(static_cast<int>(button))); };
  // The item's handler is never run: Clicked only needs a menu that is not empty, and PopUp is
  // merely logged. SetMenu does not call Update, so it adds no entry.
  tray.SetMenu(MouseButton::Right, {{"Exit", [] {}}});
  tray.Clicked(MouseButton::Right);
  tray.Clicked(MouseButton::Left);  // no left menu
  EXPECT_EQ(tray.events, (std::vector<std::string>{"click 1", "menu 1", "click 0"}));

  std::vector<std::string> errors;
  // An exception_ptr cannot be read directly; it has to be rethrown to get at the text.
  tray.OnError = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  };
  tray.OnDoubleClick = [] { throw std::runtime_error("handler failed"); };
  tray.DoubleClicked();
  tray.OnClick = [](MouseButton) { throw std::runtime_error("press failed"); };
  // Drops the entries of the earlier clicks, so that the list holds only what follows the failed
  // press.
  tray.events.clear();
  tray.Clicked(MouseButton::Right);  // the menu still comes after a failed press
  EXPECT_EQ(errors, (std::vector<std::string>{"handler failed", "press failed"}));
  EXPECT_EQ(tray.events, (std::vector<std::string>{"menu 1"}));
  tray.SetTip("tip");
  EXPECT_EQ(tray.events.back(), "update");
}

}  // namespace
