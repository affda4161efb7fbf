#pragma once
// UI services on Qt 6 Widgets, for a program that has a QApplication: modal
// QMessageBox and QInputDialog over the active window, event processing, Qt's
// detached process start and desktop opener, and a QSystemTrayIcon where the
// desktop has a tray. While it exists, calls queued for the main thread
// (Synchronize) are also run from the Qt event loop.
#include "platform/ui/uiservices.h"

namespace parvane::ui {

class QtUiServices : public UiServices {
 public:
  // Raises classlib::Exception when no QApplication exists.
  QtUiServices();
  ~QtUiServices() override;
  QtUiServices(const QtUiServices&) = delete;
  QtUiServices& operator=(const QtUiServices&) = delete;

  int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) override;
  bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value) override;
  bool PasswordQuery(std::string_view caption, std::string_view prompt, std::string& value) override;
  bool OpenFileDialog(std::string_view title, std::string_view filter, const std::string& initialFolder,
                      std::string& fileName) override;
  void ProcessMessages() override;
  bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) override;
  bool OpenDocument(const std::string& path) override;
  // Shows nothing (but keeps its state) when the desktop has no tray. Handler
  // errors are shown with ShowException.
  std::unique_ptr<TrayIcon> CreateTrayIcon() override;
};

}  // namespace parvane::ui
