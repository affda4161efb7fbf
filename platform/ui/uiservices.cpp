/*
 * Holds what the interface can do without knowing how windows are shown: decoding message box
 * styles, checking for a display, keeping the tray icon's state and building helpers on the
 * virtual calls. The setters for tip, visibility and image store the value first and then call
 * Update, so an implementation finds the new state in place. Tray events run through Guard, which
 * hands a handler's exception to OnError.
 */
#include "platform/ui/uiservices.h"

#include <cstdlib>

#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"

namespace parvane::ui {

std::vector<int> MessageBoxButtons(std::uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefaultButton(std::uint32_t flags) {
  const std::vector<int> buttons = MessageBoxButtons(flags);
  // Bits 8 to 11 hold the index: MB_DEFBUTTON2 is 0x100 and gives 1. The list has at least one
  // button, so the fallback to the first is always valid.
  const std::size_t index = (flags >> 8) & 0xF;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

int MessageBoxEscapeButton(std::uint32_t flags) {
  switch (flags & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

bool DisplayAvailable() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  // A platform that is set decides alone: with "offscreen" and DISPLAY ":0" the answer is false.
  // Matching the start of the name also covers a name followed by a colon and options.
  if (set("QT_QPA_PLATFORM")) {
    const std::string_view platform = std::getenv("QT_QPA_PLATFORM");
    return !platform.starts_with("offscreen") && !platform.starts_with("minimal");
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// ---- TrayIcon ----

void TrayIcon::SetTip(std::string_view tip) {
  tip_ = tip;
  Update();
}

void TrayIcon::SetVisible(bool visible) {
  visible_ = visible;
  Update();
}

void TrayIcon::SetImage(std::string bytes) {
  image_ = std::move(bytes);
  Update();
}

void TrayIcon::SetMenu(MouseButton button, std::vector<TrayMenuItem> items) {
  // The enum values 0 to 2 serve as indices into menus_. No Update is needed, since Clicked looks
  // the menu up at each click.
  menus_[static_cast<int>(button)] = std::move(items);
}

const std::vector<TrayMenuItem>& TrayIcon::Menu(MouseButton button) const { return menus_[static_cast<int>(button)]; }

void TrayIcon::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (OnError) OnError(std::current_exception());
  }
}

void TrayIcon::Clicked(MouseButton button) {
  // Press and menu are guarded separately, so a press handler that throws does not keep the menu
  // from popping up.
  if (OnClick) Guard([&] { OnClick(button); });
  if (!Menu(button).empty()) Guard([&] { PopUp(button); });
}

void TrayIcon::DoubleClicked() {
  if (OnDoubleClick) Guard([&] { OnDoubleClick(); });
}

// ---- UiServices ----

std::string UiServices::InputBox(std::string_view caption, std::string_view prompt, std::string_view defaultValue) {
  std::string value(defaultValue);
  if (!InputQuery(caption, prompt, value)) return std::string(defaultValue);
  return value;
}

void UiServices::ShowException(const std::exception& error) {
  const auto* own = dynamic_cast<const classlib::Exception*>(&error);
  const std::string message = own != nullptr ? own->message() : text::utf8ToCp932(error.what());
  MessageBox(message, title_, MB_OK | MB_ICONERROR);
}

void UiServices::ShowException(std::exception_ptr error) {
  try {
    // Rethrowing is how the type is found out; error must not be null here.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageBox("Unknown exception", title_, MB_OK | MB_ICONERROR);
  }
}

bool UiServices::PasswordQuery(std::string_view, std::string_view, std::string&) { return false; }

bool UiServices::OpenFileDialog(std::string_view, std::string_view, const std::string&, std::string&) {
  return false;
}

}  // namespace parvane::ui
