#pragma once
// What a person reads when a run fails. The trace log is CP932 and is only
// written with [DEBUG] LOG=1, and a run from cron has no window: every failure
// that ends a run or leaves a document behind is also told as one line on
// stderr (cron mails it to its user), naming the cause and what to do.
//
// The lines are made here as UTF-8 text (the system's CP932 messages are
// converted) and written in the encoding of the person's locale.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "settings/settingkeys.h"

namespace parvane::forwarder {

// Where the lines go (UTF-8, without a line end); empty: nowhere.
using NoticeWriter = std::function<void(std::string_view line)>;

// The cause of a failure and what to do about it, for a person (UTF-8, one
// line): the storage folder, the SMTP or POP3 server, the log-in, a setting
// that cannot be used, or the failure's own message.
std::string DescribeFailure(const std::exception& error, const settings::ParvaneSettings& settings);
std::string DescribeFailure(std::exception_ptr error, const settings::ParvaneSettings& settings);

// The line of a run that stopped at a step.
std::string RunStoppedLine(std::string_view step, const std::string& description);
// The line of a document whose mail was dropped; it waits for the next run.
std::string DocumentLeftLine(unsigned long noteId, std::string_view step, const std::string& description);
// The line of a run that found no output switched on in the settings file of
// `programFolder` (which may not exist).
std::string NoOutputLine(const std::string& programFolder);
// The line of a run whose Notes session did not start (`message`: CP932).
std::string NotesDidNotStartLine(std::string_view message);

// The encoding of the person's locale (LC_ALL, LC_CTYPE, LANG), as iconv
// names it; "ANSI_X3.4-1968" for the C locale.
std::string LocaleCodeset();
// A UTF-8 line in the given encoding. The C locale's ASCII takes UTF-8 as it
// is (as Python does there), so a path or a Japanese message stays whole;
// characters another encoding lacks are transliterated, or become "?".
std::string InLocaleEncoding(std::string_view utf8, std::string_view codeset);
// Writes the line to stderr in the locale's encoding.
void WriteNoticeToStderr(std::string_view line);

}  // namespace parvane::forwarder
