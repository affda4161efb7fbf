#pragma once
// The report of an abnormal end: a short mail to the configured recipients,
// stored in the storage folder too when storage is on. The same failure at
// the same step is reported once a day: [ABENDLOG] of PARVANE.ini remembers
// the step and the date of the last report, and a repeat only moves the step
// code to "9999". A send-mode run (a mail file given on the command line)
// reports every failure, with the file's path added to the message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/output.h"
#include "forwarder/stepcode.h"
#include "settings/inigt.h"
#include "settings/settingkeys.h"

namespace parvane::forwarder {

// The mail file of a send-mode run: the only command-line argument when its
// extension, in any case, is not ".ini". `arguments` leaves out the program.
std::optional<std::string> SendModeMailFile(const std::vector<std::string>& arguments);

class AbendReport {
 public:
  // Every reference outlives the object. `arguments`: the command line
  // without the program (CP932).
  AbendReport(const settings::ParvaneSettings& settings, settings::TIniGT& store, StepCode& step,
              ForwardingOutput& output, std::vector<std::string> arguments);

  // Reports the failure (subject and message are CP932). Afterwards, and when
  // the report was suppressed, the step code is "9999". Raises when no output
  // took the report; [ABENDLOG] and the step code then stay as they were.
  void SendAbendMail(std::string_view subject, std::string_view message);

  // The report's lines as they are handed to the outputs (for tests): header
  // lines, an empty line and the encoded message.
  std::vector<std::string> ReportLines(std::string_view subject, std::string_view message) const;

 private:
  const settings::ParvaneSettings& settings_;
  settings::TIniGT& store_;
  StepCode& step_;
  ForwardingOutput& output_;
  std::optional<std::string> sendModeFile_;
};

}  // namespace parvane::forwarder
