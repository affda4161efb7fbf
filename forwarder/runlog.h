#pragma once
// The run's trace log as the engine writes it: event and detail (CP932), the
// error entries of the pass as "STEP=" + step code + ", " + message.
#include <string>
#include <string_view>

#include "mailtext/writelog.h"

namespace parvane::forwarder {

class RunLog {
 public:
  explicit RunLog(mailtext::TLOG& log) : log_(log) {}

  void Log(std::string_view event, std::string_view detail) { log_.Write(event, detail); }
  // A detail with an empty event.
  void Detail(std::string_view detail) { log_.Write({}, detail); }
  // Writes the entry even when logging is off (the last resort of a failed report).
  void ForceLog(std::string_view event, std::string_view detail) {
    bool was = log_.Enabled;
    log_.Enabled = true;
    log_.Write(event, detail);
    log_.Enabled = was;
  }
  mailtext::TLOG& Component() { return log_; }

 private:
  mailtext::TLOG& log_;
};

}  // namespace parvane::forwarder
