/*
 * Checks TTaskBar without a real desktop. RecordingUi hands it a RecordingTray, and both write to
 * the same event list, to which the tests' own handlers add as well, so one comparison proves the
 * order of clicks, menus and message boxes. The tray holds plain pointers to lists inside
 * RecordingUi, so the ui object has to be declared before the bar and outlive it.
 */
#include "mailtext/taskbar.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/text/cp932.h"

using namespace parvane::mailtext;
namespace ui = parvane::ui;
namespace text = parvane::text;

namespace {

// A tray that records what it was asked to show and pop up.
class RecordingTray : public ui::TrayIcon {
 public:
  // Not owned and without a default: CreateTrayIcon must set it before the tray is first updated.
  std::vector<std::string>* events;
  std::vector<std::string>* images = nullptr;  // the picture at each update

 protected:
  // Writes the state and the tip as one entry, such as "hidden:Parvane", so a test can check both
  // at once.
  void Update() override {
    events->push_back(std::string(Visible() ? "shown:" : "hidden:") + Tip());
    if (images) images->push_back(Image());
  }
  void PopUp(ui::MouseButton b) override { events->push_back("menu " + std::to_string(static_cast<int>(b))); }
};

// Records message boxes and answers them with IDOK; the other requests do nothing or report
// failure. The lists live here so that they can still be read after the bar is gone.
class RecordingUi : public ui::UiServices {
 public:
  std::vector<std::string> events;
  std::vector<std::string> images;
  int MessageBox(std::string_view textShown, std::string_view, std::uint32_t) override {
    events.push_back("box:" + std::string(textShown));
    return ui::IDOK;
  }
  bool InputQuery(std::string_view, std::string_view, std::string&) override { return false; }
  void ProcessMessages() override {}
  bool StartDetached(const std::string&, const std::vector<std::string>&) override { return false; }
  bool OpenDocument(const std::string&) override { return false; }
  std::unique_ptr<ui::TrayIcon> CreateTrayIcon() override {
    auto tray = std::make_unique<RecordingTray>();
    tray->events = &events;
    tray->images = &images;
    return tray;
  }
};

}  // namespace

TEST(TaskBar, TipIsCutOnACharacterBoundary) {
  const std::string kanji = text::cp932(u"表");  // two bytes, the second 0x5C
  // The tray gets at most 63 bytes. After 62 letters the two-byte character would fill bytes 63
  // and 64, so it is dropped whole and 62 bytes remain; after 61 letters it ends at byte 63 and
  // stays.
  struct Case {
    const char* what;
    std::string tip;
    std::string shown;
  } cases[] = {
      {"short", "PARVANE", "PARVANE"},
      {"63 bytes stay", std::string(63, 'a'), std::string(63, 'a')},
      {"64 bytes lose one", std::string(64, 'a'), std::string(63, 'a')},
      {"a character across byte 63 goes whole", std::string(62, 'a') + kanji + "b", std::string(62, 'a')},
      {"a character ending at byte 63 stays", std::string(61, 'a') + kanji + "b", std::string(61, 'a') + kanji},
      {"half-width kana is one byte", std::string(62, 'a') + text::cp932(u"ｱｲ"), std::string(62, 'a') + text::cp932(u"ｱ")},
  };
  for (const auto& c : cases) {
    RecordingUi ui;
    TTaskBar bar(ui);
    bar.SetTips(c.tip);
    // The bar keeps the full tip; only the text passed to the tray is cut.
    EXPECT_EQ(bar.Tips(), c.tip) << c.what;
    EXPECT_EQ(bar.Tray().Tip(), c.shown) << c.what;
  }
  std::string kanjiTip;
  for (int i = 0; i < 200; ++i) kanjiTip += kanji;
  // The 400 bytes are cut to 254, which is 127 whole characters; an odd length would mean half a
  // character at the end.
  EXPECT_EQ(TTaskBar::CutTip(kanjiTip, TTaskBar::kMaxTipBytes).size(), 254u) << "a short string keeps whole characters";
}

TEST(TaskBar, ShownWhenLoadedHiddenWhenDisabledOrFreed) {
  RecordingUi ui;
  {
    TTaskBar bar(ui);
    bar.SetEnableTaskBar(false);  // nothing to hide on Linux; kept only
    bar.SetTips("Parvane");
    EXPECT_FALSE(bar.Tray().Visible()) << "nothing shows before the component is loaded";
    bar.Loaded();
    EXPECT_TRUE(bar.Tray().Visible());
    bar.SetEnableTaskTray(false);
    EXPECT_FALSE(bar.Tray().Visible());
    bar.SetEnableTaskTray(true);
  }
  // The bar was destroyed at the end of the block, and its last update went to the list in ui,
  // which is still alive.
  EXPECT_EQ(ui.events.back(), "hidden:Parvane") << "freeing the component removes the icon";

  RecordingUi quiet;
  TTaskBar off(quiet);
  // Switched off before loading, the icon must not appear when Loaded runs.
  off.SetEnableTaskTray(false);
  off.Loaded();
  EXPECT_FALSE(off.Tray().Visible());
}

// A press calls OnTrayClick, the release pops the menu up; a handler's
// exception reaches the application's error box and goes no further.
TEST(TaskBar, ClickOrderAndHandlerErrors) {
  RecordingUi ui;
  TTaskBar bar(ui);
  bar.Loaded();
  // Drops the entries made by loading, so that the comparison below holds only what the clicks
  // caused.
  ui.events.clear();
  bar.OnTrayClick = [&](int button) { ui.events.push_back("click " + std::to_string(button)); };
  bar.OnTrayDblClick = [&] { ui.events.push_back("double"); };
  // The menu belongs to the right button alone, so the left and middle clicks below add a click
  // entry and no menu entry.
  bar.SetPopupMenu(ui::MouseButton::Right, {{"終了", [] {}}});
  bar.Tray().Clicked(ui::MouseButton::Right);
  bar.Tray().Clicked(ui::MouseButton::Left);
  bar.Tray().Clicked(ui::MouseButton::Middle);
  bar.Tray().DoubleClicked();
  EXPECT_EQ(ui.events, (std::vector<std::string>{"click 1", "menu 1", "click 0", "click 2", "double"}));

  ui.events.clear();
  bar.OnTrayClick = [](int) { throw std::runtime_error("handler failed"); };
  EXPECT_NO_THROW(bar.Tray().Clicked(ui::MouseButton::Right));
  // The menu still pops up after the failed handler: the error is shown first and does not cancel
  // the rest of the click.
  EXPECT_EQ(ui.events, (std::vector<std::string>{"box:handler failed", "menu 1"}));
}

// The icon's picture reaches the tray at once, while shown or not; an empty
// picture leaves the tray to show the application's icon.
TEST(TaskBar, IconPictureIsShownAtOnce) {
  RecordingUi ui;
  TTaskBar bar(ui);
  EXPECT_TRUE(bar.Icon().empty());
  // The length is the eight bytes of the PNG signature plus ten more. The picture is only compared
  // here, so it need not be a valid image.
  const std::string picture("\x89PNG\r\n\x1a\n-a-picture", 18);
  bar.SetIcon(picture);
  EXPECT_EQ(bar.Tray().Image(), picture);
  ASSERT_FALSE(ui.images.empty());
  EXPECT_EQ(ui.images.back(), picture);
  bar.Loaded();
  EXPECT_EQ(ui.images.back(), picture) << "shown with the picture";
  // Clearing the picture must update the tray as well, yet leave the icon visible.
  bar.SetIcon({});
  EXPECT_EQ(ui.images.back(), "");
  EXPECT_TRUE(bar.Tray().Visible());
}
