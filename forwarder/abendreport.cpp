/*
 * Builds and delivers the failure mail, and decides whether it is a repeat to keep quiet about.
 * The constructor settles once whether this is a send-mode run; SendAbendMail then drops any open
 * mail, compares the current step and day with the stored pair, and hands the lines from
 * ReportLines to the output. The step code is shared with the caller and serves as half of the
 * repeat key, so it may change only after it has been compared and stored.
 */
#include "forwarder/abendreport.h"

#include <cstdio>

#include "forwarder/encoders.h"
#include "forwarder/headers.h"
#include "forwarder/mailtext.h"
#include "forwarder/rfcdate.h"
#include "platform/os/clock.h"
#include "platform/text/cp932.h"
#include "settings/settingsfile.h"

namespace parvane::forwarder {

namespace {

// Changes ASCII letters only, byte by byte. That could alter the second byte of a CP932 character,
// so the result is fit for comparing with ".ini", not for use as a path.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Zero-padded to a fixed width so that equal days give equal text: 7 March 2024 becomes
// "20240307".
std::string DateKey(const ZonedTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
  return text;
}

// "Parvane" with the configured sender, or the group "Parvane:;" when no
// sender is set, so the report always has a From a reader can parse.
std::string FromLine(const settings::ParvaneSettings& settings, const HeaderEncoding& encoding) {
  const std::u16string sender = ExtractMailAddress(text::cp932ToUtf16(settings.MailFrom));
  const std::string addrSpec = text::utf16ToCp932(sender);
  std::vector<MailAddress> addresses;
  if (IsAddrSpec(addrSpec)) addresses.push_back({u"Parvane", addrSpec});
  return AddressHeader("From", addresses, encoding, "Parvane");
}

}  // namespace

std::optional<std::string> SendModeMailFile(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& argument = arguments[0];
  const std::size_t dot = argument.find_last_of('.');
  const std::size_t separator = argument.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "conf.ini/mail" has no extension and is
  // taken as a mail file, while "x/PARVANE.INI" is not.
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  if (hasExtension && Lower(argument.substr(dot)) == ".ini") return std::nullopt;
  return argument;
}

AbendReport::AbendReport(const settings::ParvaneSettings& settings, settings::TIniGT& store, StepCode& step,
                         ForwardingOutput& output, std::vector<std::string> arguments)
    : settings_(settings),
      store_(store),
      step_(step),
      output_(output),
      sendModeFile_(SendModeMailFile(arguments)) {}

std::vector<std::string> AbendReport::ReportLines(std::string_view subject, std::string_view message) const {
  const HeaderEncoding encoding{settings_.EncodeType, false};
  std::vector<std::string> lines;
  lines.push_back(FromLine(settings_, encoding));
  lines.push_back("Date: " + FormatLocalRfcDate(os::now()));
  lines.push_back(EncodeHeaderText("Subject", text::cp932ToUtf16(subject), encoding));
  lines.push_back(std::string("X-Mailer: Parvane") + kParvaneVersion);
  lines.push_back("MIME-Version: 1.0");
  // One call yields both the body and the header lines describing its encoding, so the two cannot
  // disagree.
  const EncodedText body = EncodeBodyText(text::cp932ToUtf16(message), "plain", settings_);
  lines.insert(lines.end(), body.headerLines.begin(), body.headerLines.end());
  // The empty line ends the headers and is needed even when the message is empty and no body
  // follows.
  lines.emplace_back();
  if (!message.empty()) lines.push_back(body.text);
  return lines;
}

void AbendReport::SendAbendMail(std::string_view subject, std::string_view message) {
  // A mail the failure interrupted is dropped first, reported or not: its
  // connection never gets its ".", its storage is cut back.
  output_.AbandonMail();
  const ZonedTime now = LocalTimeAt(os::now());
  const std::string today = DateKey(now);
  std::string text(message);
  if (sendModeFile_) {
    text += "\r" + text::cp932(u"送信エラー:") + *sendModeFile_;
  } else {
    // Only the last report is remembered: failures at steps A, B and A again on one day give three
    // mails, while A twice in a row gives one.
    const settings::AbendLog last = settings::ReadAbendLog(store_);
    if (last.Step == step_.Get() && last.Date == today) {
      step_.Set(kStepAbendReported);
      return;
    }
  }

  const std::string mboxFromLine = "From Parvane " + RfcDayName(DayOfWeek(now.year, now.month, now.day)) + " " +
                                   RfcMonthName(now.month) + " " + MboxDateText(now);
  // Delivery comes before the log is written, so an exception here leaves the failure unrecorded
  // and the next run reports it again.
  output_.DeliverToEach(settings_.RcptTo, mboxFromLine, ReportLines(subject, text));

  // STEP and DATE in one rewrite of the file: a report is never remembered
  // with half its key.
  settings::TIniReg::FileScope scope(store_.BackEnd());
  // Send-mode runs write the pair too, so a later ordinary run failing at the same step that day
  // stays quiet. The step must still be the failing one here: were "9999" set first, the stored
  // key would not match a repeat.
  settings::WriteAbendLog(store_, {step_.Get(), today});
  scope.Commit();
  step_.Set(kStepAbendReported);
}

}  // namespace parvane::forwarder
