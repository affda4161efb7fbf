#pragma once
// UI services for a run without a display (cron, a systemd timer): nothing
// ever waits for a person. Message and input boxes are written to stderr (as
// UTF-8) and answered at once, message boxes with their default button and
// input boxes with their default text; programs and documents are not opened
// (stderr says so); the tray icon keeps its state and shows nothing.
#include <ostream>

#include "platform/ui/uiservices.h"

namespace parvane::ui {

class HeadlessUiServices : public UiServices {
 public:
  explicit HeadlessUiServices(std::ostream& out);
  HeadlessUiServices();  // writes to std::cerr

  int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) override;
  bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value) override;
  // Runs the calls queued for the main thread.
  void ProcessMessages() override;
  bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) override;
  bool OpenDocument(const std::string& path) override;
  std::unique_ptr<TrayIcon> CreateTrayIcon() override;

  // Also told of every box (caption and text, CP932), for a log.
  std::function<void(std::string_view caption, std::string_view text)> OnBox;

 private:
  void write(std::string_view caption, std::string_view text, std::string_view answer);

  std::ostream& out_;
};

}  // namespace parvane::ui
