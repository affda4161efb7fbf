#pragma once
// The program's notification-area icon: its tip, whether it is shown, the
// handlers of clicks on it and the menus it pops up, over ui::TrayIcon.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/uiservices.h"

namespace parvane::mailtext {

class TTaskBar {
 public:
  // The longest tip the icon shows, in bytes (the tray's field keeps one byte
  // for its terminator); a longer tip is cut on a CP932 character boundary.
  static constexpr std::size_t kMaxShownTipBytes = 63;
  // The longest tip kept (a short string).
  static constexpr std::size_t kMaxTipBytes = 255;

  // Creates the icon through ui; nothing is shown before Loaded.
  explicit TTaskBar(ui::UiServices& ui);
  // Removes the icon.
  ~TTaskBar();
  TTaskBar(const TTaskBar&) = delete;
  TTaskBar& operator=(const TTaskBar&) = delete;

  // After the stored properties are set: shows the icon when EnableTaskTray.
  void Loaded();

  // Kept only: no frame can be added, so there is nothing to animate.
  bool Animation() const { return animation_; }
  void SetAnimation(bool on) { animation_ = on; }
  // Kept only: there is no taskbar button to hide on Linux.
  bool EnableTaskBar() const { return enableTaskBar_; }
  void SetEnableTaskBar(bool on) { enableTaskBar_ = on; }
  // True shows the icon (once loaded), false removes it.
  bool EnableTaskTray() const { return enableTaskTray_; }
  void SetEnableTaskTray(bool on);
  // The tip as set (CP932, at most 255 bytes); the icon shows its first 63
  // bytes, never half a character.
  const std::string& Tips() const { return tips_; }
  void SetTips(std::string_view tips);

  // Called on a button press over the icon: 0 left, 1 right, 2 middle.
  std::function<void(int button)> OnTrayClick;
  // Called on a left double click.
  std::function<void()> OnTrayDblClick;
  // The menu popped up when that button is released over the icon (after
  // OnTrayClick of the press); empty: none.
  void SetPopupMenu(ui::MouseButton button, std::vector<ui::TrayMenuItem> items);

  // The picture the icon shows (the bytes of a picture file); empty shows the
  // application's icon. A change shows at once.
  const std::string& Icon() const { return icon_->Image(); }
  void SetIcon(std::string pictureBytes) { icon_->SetImage(std::move(pictureBytes)); }

  // The notification-area icon itself (what the UI shows and reports clicks on).
  ui::TrayIcon& Tray() { return *icon_; }

  // The tip cut to at most maxBytes bytes without splitting a CP932 character.
  static std::string CutTip(std::string_view tip, std::size_t maxBytes);

 private:
  ui::UiServices& ui_;
  std::unique_ptr<ui::TrayIcon> icon_;
  bool loaded_ = false;
  bool animation_ = false;
  bool enableTaskBar_ = true;
  bool enableTaskTray_ = true;
  std::string tips_;
};

}  // namespace parvane::mailtext
