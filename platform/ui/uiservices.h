#pragma once
// What the system shows to a person goes through UiServices: message boxes,
// input boxes, message processing, starting programs and documents, and the
// notification-area (tray) icon. The core libraries see only this interface;
// a program picks the headless implementation (no display: cron, timers) or
// the Qt one.
//
// Texts shown (captions, prompts, messages, menu captions, the tip) are CP932
// bytes; program and file names are Linux (UTF-8) names.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::ui {

// Message box styles: the buttons (low four bits), the icon, the default button.
inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;

// Message box results: the button chosen.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The buttons of a style in the order shown (an unknown button set shows OK),
// and the one that is answered by default (MB_DEFBUTTONn; the first when the
// style has fewer buttons); the answer when the box is dismissed (Escape, the
// window closed): Cancel when there is one, else OK, No or Abort, so a
// dismissed box never gives an answer its caller did not offer.
std::vector<int> MessageBoxButtons(std::uint32_t flags);
int MessageBoxDefaultButton(std::uint32_t flags);
int MessageBoxEscapeButton(std::uint32_t flags);

enum class MouseButton { Left = 0, Right = 1, Middle = 2 };

struct TrayMenuItem {
  std::string caption;  // "-" is a separator
  std::function<void()> onClick;
};

// The notification-area icon. It keeps its tip, visibility and menus; an
// implementation that can show an icon reflects them.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  void SetTip(std::string_view tip);
  const std::string& Tip() const { return tip_; }
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }
  // The picture shown, as the bytes of a picture file (PNG, BMP, ICO...);
  // empty, or bytes that are no picture, show the application's icon.
  void SetImage(std::string bytes);
  const std::string& Image() const { return image_; }
  // The menu popped up when the button is released over the icon; empty: none.
  void SetMenu(MouseButton button, std::vector<TrayMenuItem> items);
  const std::vector<TrayMenuItem>& Menu(MouseButton button) const;

  // Called on a button press over the icon and on a left double click.
  std::function<void(MouseButton)> OnClick;
  std::function<void()> OnDoubleClick;
  // Receives what a handler or a menu item raises; it goes no further.
  std::function<void(std::exception_ptr)> OnError;

  // What the implementation reports: a click is the press (OnClick), then the
  // button's menu on release; a double click calls OnDoubleClick.
  void Clicked(MouseButton button);
  void DoubleClicked();

 protected:
  // The implementation shows the current state / pops the menu up.
  virtual void Update() {}
  virtual void PopUp(MouseButton) {}
  void Guard(const std::function<void()>& handler);

 private:
  std::string tip_;
  std::string image_;
  bool visible_ = false;
  std::vector<TrayMenuItem> menus_[3];
};

// Whether a person can see and answer windows: an X11 or Wayland display, or a
// Qt platform chosen by QT_QPA_PLATFORM other than the invisible "offscreen"
// and "minimal" ones. Programs pick the headless services when this is false.
bool DisplayAvailable();

class UiServices {
 public:
  virtual ~UiServices() = default;

  // A modal message box; returns the IDxxx of the button chosen.
  virtual int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) = 0;
  // A modal one-line input: true with value replaced when confirmed, false
  // with value unchanged when cancelled.
  virtual bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value) = 0;
  // The edited text when confirmed, defaultValue when cancelled.
  std::string InputBox(std::string_view caption, std::string_view prompt, std::string_view defaultValue);
  // InputQuery with the typed characters masked (a password prompt). Without
  // a display there is no answer.
  virtual bool PasswordQuery(std::string_view caption, std::string_view prompt, std::string& value);
  // A modal dialog to pick an existing file: true with fileName replaced (a
  // Linux path) when one was picked. filter: "name|pattern" pairs as in
  // "Notes.exe|Notes.exe". Without a display nothing is picked.
  virtual bool OpenFileDialog(std::string_view title, std::string_view filter, const std::string& initialFolder,
                              std::string& fileName);

  // Handles pending window events and the calls queued for the main thread.
  virtual void ProcessMessages() = 0;

  // Starts a program without waiting for it; false when it did not start.
  virtual bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // Opens a file with the desktop's opener for its type; false when it cannot.
  virtual bool OpenDocument(const std::string& path) = 0;

  virtual std::unique_ptr<TrayIcon> CreateTrayIcon() = 0;

  // The application's error box: the exception's message (CP932 for the
  // system's own exceptions) captioned with Title(), error icon.
  void ShowException(const std::exception& error);
  void ShowException(std::exception_ptr error);
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Title() const { return title_; }

 private:
  std::string title_;
};

}  // namespace parvane::ui
