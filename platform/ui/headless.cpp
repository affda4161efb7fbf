/*
 * Serves UI requests without a user by writing what would have been shown to a stream and
 * returning a fixed answer. Both kinds of box go through write, which converts the CP932 text to
 * UTF-8 for the stream and then hands the original bytes to OnBox.
 */
#include "platform/ui/headless.h"

#include <iostream>

#include "platform/classlib/thread.h"
#include "platform/text/cp932.h"

namespace parvane::ui {

namespace {

const char* buttonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

// A box's lines may be parted by CR alone, which a terminal would show as one
// line overwriting itself: every CR, LF and CR LF becomes one line break.
std::string lineBreaksAsLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb" gets one break and not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// The stream is held by reference and must outlive this object.
HeadlessUiServices::HeadlessUiServices(std::ostream& out) : out_(out) {}
HeadlessUiServices::HeadlessUiServices() : out_(std::cerr) {}

void HeadlessUiServices::write(std::string_view caption, std::string_view text, std::string_view answer) {
  // std::endl flushes, so the record is out before OnBox runs.
  out_ << "[" << text::cp932ToUtf8(caption) << "] " << lineBreaksAsLf(text::cp932ToUtf8(text)) << " -> " << answer
       << std::endl;
  if (OnBox) OnBox(caption, text);
}

int HeadlessUiServices::MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) {
  const int answer = MessageBoxDefaultButton(flags);
  write(caption, text, buttonName(answer));
  return answer;
}

bool HeadlessUiServices::InputQuery(std::string_view caption, std::string_view prompt, std::string& value) {
  // The value is shown but left untouched; false tells the caller that nothing was entered.
  write(caption, prompt, "\"" + text::cp932ToUtf8(value) + "\" (default kept)");
  return false;
}

// There are no window events to handle, so this only runs the queue.
void HeadlessUiServices::ProcessMessages() { classlib::RunSynchronizedCalls(); }

bool HeadlessUiServices::StartDetached(const std::string& program, const std::vector<std::string>&) {
  // The arguments are left out of the message.
  out_ << "not started without a display: " << program << std::endl;
  return false;
}

bool HeadlessUiServices::OpenDocument(const std::string& path) {
  out_ << "not opened without a display: " << path << std::endl;
  return false;
}

std::unique_ptr<TrayIcon> HeadlessUiServices::CreateTrayIcon() { return std::make_unique<TrayIcon>(); }

}  // namespace parvane::ui
