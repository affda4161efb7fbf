#pragma once
// A run log written to a file of a scratch folder and read back as entries,
// for tests that check what the engine logs.
#include <memory>
#include <string>
#include <vector>

#include "forwarder/runlog.h"
#include "mailtext/writelog.h"
#include "tests/filesupport.h"

namespace parvane::forwarder::testing {

struct LogEntry {
  std::string event;   // UTF-8
  std::string detail;  // UTF-8
  bool operator==(const LogEntry&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  RunLog& Log() { return runLog_; }
  // Every entry written so far, texts turned into UTF-8.
  std::vector<LogEntry> Entries() const;
  // The details of the entries with this event (UTF-8).
  std::vector<std::string> Details(const std::string& event) const;
  // The whole file as UTF-8 text.
  std::string Text() const;

 private:
  ScratchFolder folder_{"pvlog"};
  mailtext::TLOG log_;
  RunLog runLog_{log_};
};

}  // namespace parvane::forwarder::testing
