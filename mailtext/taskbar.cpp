/*
 * Keeps a tray icon in step with the settings held here. The constructor wires the icon's events
 * to handlers looked up at each click, so they may be assigned later or left empty. Visibility set
 * before Loaded is only remembered and applied there, while tips and menus go to the icon at once.
 */
#include "mailtext/taskbar.h"

#include "platform/text/cp932.h"

namespace parvane::mailtext {

TTaskBar::TTaskBar(ui::UiServices& ui) : ui_(ui), icon_(ui.CreateTrayIcon()) {
  icon_->OnClick = [this](ui::MouseButton button) {
    if (OnTrayClick) OnTrayClick(static_cast<int>(button));
  };
  icon_->OnDoubleClick = [this] {
    if (OnTrayDblClick) OnTrayDblClick();
  };
  // What a handler or a menu raises stops at the application's error box.
  icon_->OnError = [this](std::exception_ptr error) { ui_.ShowException(error); };
}

TTaskBar::~TTaskBar() {
  if (icon_->Visible()) icon_->SetVisible(false);
}

void TTaskBar::Loaded() {
  loaded_ = true;
  icon_->SetTip(CutTip(tips_, kMaxShownTipBytes));
  if (enableTaskTray_) icon_->SetVisible(true);
}

void TTaskBar::SetEnableTaskTray(bool on) {
  enableTaskTray_ = on;
  if (loaded_) icon_->SetVisible(on);
}

void TTaskBar::SetTips(std::string_view tips) {
  tips_ = CutTip(tips, kMaxTipBytes);
  icon_->SetTip(CutTip(tips_, kMaxShownTipBytes));
}

void TTaskBar::SetPopupMenu(ui::MouseButton button, std::vector<ui::TrayMenuItem> items) {
  icon_->SetMenu(button, std::move(items));
}

std::string TTaskBar::CutTip(std::string_view tip, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < tip.size()) {
    // A lead byte that ends the text has no partner and counts as one byte. With maxBytes 63, a
    // pair starting at offset 62 would end at 64, so the cut falls at 62.
    const bool pair = text::isCp932LeadByte(static_cast<unsigned char>(tip[end])) && end + 1 < tip.size();
    const std::size_t next = end + (pair ? 2 : 1);
    if (next > maxBytes) break;
    end = next;
  }
  return std::string(tip.substr(0, end));
}

}  // namespace parvane::mailtext
