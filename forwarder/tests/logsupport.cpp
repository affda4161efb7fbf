/*
 * Points a run log at a file in a scratch folder and reads that file back as raw text, as entries,
 * or as the details of one event. Details filters what Entries returns, and Entries parses what
 * Text returns, so each call reads the file afresh.
 */
#include "tests/logsupport.h"

#include <filesystem>
#include <sstream>

#include "platform/text/cp932.h"

namespace parvane::forwarder::testing {

LogCapture::LogCapture() {
  log_.FileName = folder_ / "run.log";
  log_.MakeHIBETU_Flg = false;
  log_.Enabled = true;
}

std::string LogCapture::Text() const {
  const std::string path = folder_ / "run.log";
  if (!std::filesystem::exists(path)) return {};
  return text::cp932ToUtf8(ReadFile(path));
}

std::vector<LogEntry> LogCapture::Entries() const {
  // date,time,"proc","event","detail" with nothing escaped: the detail is
  // everything after the third quoted separator.
  std::vector<LogEntry> entries;
  std::istringstream in(Text());
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    const std::size_t proc = line.find(",\"");
    const std::size_t event = line.find("\",\"", proc + 2);
    const std::size_t detail = line.find("\",\"", event + 3);
    // npos + 2 or npos + 3 wraps round to a small offset, so a search after a failed one may still
    // hit something. All three results are therefore tested together.
    if (proc == std::string::npos || event == std::string::npos || detail == std::string::npos) continue;
    std::string rest = line.substr(detail + 3);
    if (!rest.empty() && rest.back() == '"') rest.pop_back();
    entries.push_back({line.substr(event + 3, detail - event - 3), rest});
  }
  return entries;
}

std::vector<std::string> LogCapture::Details(const std::string& event) const {
  std::vector<std::string> details;
  for (const LogEntry& entry : Entries()) {
    if (entry.event == event) details.push_back(entry.detail);
  }
  return details;
}

}  // namespace parvane::forwarder::testing
