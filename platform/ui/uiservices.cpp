#include "platform/ui/uiservices.h"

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
  const std::size_t index = (flags >> 8) & 0xF;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

int MessageBoxEscapeButton(std::uint32_t flags) {
  const std::vector<int> buttons = MessageBoxButtons(flags);
  for (int button : buttons) {
    if (button == IDCANCEL) return IDCANCEL;
  }
  return buttons.size() == 1 ? IDOK : 0;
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

void TrayIcon::SetMenu(MouseButton button, std::vector<TrayMenuItem> items) {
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
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageBox("Unknown exception", title_, MB_OK | MB_ICONERROR);
  }
}

}  // namespace parvane::ui
