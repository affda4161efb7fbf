/*
 * Runs AbendReport over a scratch folder, a PARVANE.ini and, where asked, a local SMTP peer, and
 * checks which reports go out and what they leave behind. ReportRun holds the state that outlives
 * one report: the settings, the ini store and the step code. Each Report call builds a new output
 * and AbendReport over them, so a repeat can be recognised only by what the ini store remembers.
 * The step is set before SendAbendMail, which leaves "9999" once the report is sent or suppressed.
 * Tests fix the clock first, because the date decides about repeats.
 */
#include "forwarder/abendreport.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "forwarder/rfcdate.h"
#include "platform/os/clock.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "settings/settingsfile.h"
#include "tests/filesupport.h"
#include "tests/logsupport.h"
#include "tests/smtppeersupport.h"

namespace parvane::forwarder {
namespace {

using testing::ListFolder;
using testing::LogCapture;
using testing::ReadFile;
using testing::ScratchFolder;
using testing::SmtpFault;
using testing::SmtpStep;
using testing::SmtpTestPeer;

// 2026-12-13 03:00:00 UTC.
const os::TimePoint kNow = std::chrono::sys_days(std::chrono::year{2026} / 12 / 13) + std::chrono::hours(3);

// The day of kNow in local time as eight digits, the form in which the abend log keeps its date.
// It goes through LocalTimeAt because the local day can differ from the UTC one: 03:00 UTC is
// still the 12th five hours west.
std::string Today() {
  const ZonedTime t = LocalTimeAt(kNow);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
  return text;
}

std::string Cp(std::u16string_view text) { return text::cp932(text); }

// One run's pieces: settings, PARVANE.ini, the outputs and the report.
struct ReportRun {
  ScratchFolder folder{"pvabend"};
  std::string storage = folder / "stored";
  LogCapture log;
  settings::ParvaneSettings settings;
  settings::TIniGT store;
  StepCode step;

  explicit ReportRun(const SmtpTestPeer* peer, int encodeType = 0) {
    std::filesystem::create_directory(storage);
    store.SetFence(settings::fnDoubleQuote);
    store.SetFileName(text::utf8ToUtf16(folder / "PARVANE.ini"));
    settings.MailBox = true;
    settings.MailBoxPath = storage;
    settings.Extension = "eml";
    settings.MailFrom = "<parvane@example.com>";
    settings.RcptTo = {"<admin@example.com>"};
    settings.EncodeType = encodeType;
    settings.MimeEncode = true;
    settings.BodyEncode = true;
    if (peer) {
      settings.Smtp = true;
      settings.SmtpHost = peer->Host();
      settings.SmtpPort = peer->PortText();
    }
  }
  void Report(std::string_view stepCode, std::vector<std::string> arguments = {}) {
    ForwardingOutput output(settings, log.Log());
    AbendReport report(settings, store, step, output, std::move(arguments));
    // Replaces the "9999" an earlier report left in the shared step. The report object already
    // exists here and sees the new code only because it refers to the same StepCode.
    step.Set(stepCode);
    report.SendAbendMail(Cp(u"Parvane 処理異常終了"), Cp(u"文書が読めません"));
  }
  std::vector<std::string> Stored() const { return ListFolder(storage); }
};

TEST(AbendReport, TheSameStepIsReportedOnceADay) {
  os::ClockOverride clock(kNow);
  SmtpTestPeer peer;
  ReportRun run(&peer);
  // STEP and DATE come in one rewrite of PARVANE.ini: one file moved into place.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is on the folder, since a file moved into place is a new inode that a watch on the
  // old file would miss. IN_CLOSE_WRITE also catches a rewrite in place, so either way of saving
  // counts.
  ASSERT_GE(::inotify_add_watch(watch, run.folder.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  run.Report("0480");
  int rewrites = 0;
  alignas(inotify_event) char events[8192];
  // The descriptor is non-blocking: once the queued events are used up, read returns -1 and the
  // loop ends instead of waiting.
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name) == "PARVANE.ini") ++rewrites;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(rewrites, 1);
  EXPECT_EQ(run.step.Get(), "9999");
  EXPECT_EQ(settings::ReadAbendLog(run.store), (settings::AbendLog{"0480", Today()}));

  run.Report("0480");  // the same step again today: suppressed
  EXPECT_EQ(run.step.Get(), "9999");
  run.Report("0490");  // another step: reported
  EXPECT_EQ(settings::ReadAbendLog(run.store), (settings::AbendLog{"0490", Today()}));
  // The same step on another day is reported again.
  settings::WriteAbendLog(run.store, {"0490", "20261212"});
  run.Report("0490");
  EXPECT_EQ(settings::ReadAbendLog(run.store), (settings::AbendLog{"0490", Today()}));
  peer.Stop();
  // Four reports were asked for and one was suppressed: 0480, 0490 and 0490 after the changed date
  // make three.
  EXPECT_EQ(peer.Messages().size(), 3u);
  EXPECT_EQ(run.Stored().size(), 3u);
}

TEST(AbendReport, ASendModeRunReportsEveryFailureWithTheMailFile) {
  os::ClockOverride clock(kNow);
  ReportRun run(nullptr);
  run.settings.EncodeType = 1;
  // Both rounds use the same step on the same day, which without the mail file argument would
  // leave one report. Two stored files show that the daily limit is not applied here.
  for (int i = 0; i < 2; ++i) run.Report("0410", {"/home/u/mail.eml"});
  const auto stored = run.Stored();
  ASSERT_EQ(stored.size(), 2u);
  const std::string out = testing::RunPython(
      "import email, sys\nfrom email import policy\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)\n"
      "print(m.get_content().replace('\\r\\n', '\\n'), end='')\n",
      {run.storage + "/" + stored[1]});
  EXPECT_EQ(out, "文書が読めません\n送信エラー:/home/u/mail.eml");

  // A single ".ini" argument, in any case, is no send mode; two arguments neither.
  EXPECT_FALSE(SendModeMailFile({"C:\\Parvane\\other.INI"}));
  EXPECT_FALSE(SendModeMailFile({"a", "b"}));
  EXPECT_FALSE(SendModeMailFile({}));
  EXPECT_EQ(SendModeMailFile({"mail.ini.eml"}), "mail.ini.eml");
  EXPECT_EQ(SendModeMailFile({"dir.ini/mail"}), "dir.ini/mail");
}

// Python's email package is the judge of the report's text, for both encodings
// and with and without a configured sender.
TEST(AbendReport, TheReportParsesCleanlyWithAnAddressInItsFrom) {
  os::ClockOverride clock(kNow);
  struct Case {
    int encodeType;
    std::string mailFrom;
    std::string from;
  };
  // Without a usable sender the From is "Parvane:;", an empty group, which is valid header syntax
  // without an address. An empty and an unparsable MailFrom must both end there.
  const Case cases[] = {{0, "<parvane@example.com>", "Parvane <parvane@example.com>"},
                        {1, "<parvane@example.com>", "Parvane <parvane@example.com>"},
                        {0, "", "Parvane:;"},
                        {1, "<not an address>", "Parvane:;"}};
  for (const auto& c : cases) {
    ReportRun run(nullptr, c.encodeType);
    run.settings.MailFrom = c.mailFrom;
    run.Report("0300");
    const auto stored = run.Stored();
    ASSERT_EQ(stored.size(), 1u);
    const std::string mail = ReadFile(run.storage + "/" + stored[0]);
    EXPECT_FALSE(mail.ends_with("\r\n.\r\n")) << "the closing \".\" belongs to the wire only";
    const std::string out = testing::RunPython(
        "import datetime, email, sys\nfrom email import policy\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)\n"
        "defects = [type(d).__name__ for p in m.walk() for d in p.defects]\n"
        "defects += [type(d).__name__ for k, v in m.items() for d in getattr(v, 'defects', ())]\n"
        "print(str(m['From']))\nprint(m['Subject'])\nprint(m['MIME-Version'])\n"
        "print(m['Date'].datetime.astimezone(datetime.timezone.utc).isoformat())\nprint(m.get_content().strip())\nprint(defects)\n",
        {run.storage + "/" + stored[0]});
    // The date is compared in UTC, so the result does not depend on the machine's time zone. The
    // empty list says that the parser found no defect in a part or a header.
    EXPECT_EQ(out, c.from + "\nParvane 処理異常終了\n1.0\n" + "2026-12-13T03:00:00+00:00\n" +
                       "文書が読めません\n[]\n")
        << "encoding " << c.encodeType << ", sender " << c.mailFrom;
  }
}

TEST(AbendReport, AMailLeftInDataIsDroppedBeforeTheReportConnects) {
  os::ClockOverride clock(kNow);
  SmtpTestPeer peer;
  ReportRun run(&peer);
  run.settings.MailBox = false;
  ForwardingOutput output(run.settings, run.log.Log());
  AbendReport report(run.settings, run.store, run.step, output, {});
  // Storage is off, so the SMTP sessions alone show what happened. This mail is begun but not
  // ended, which leaves the first connection in DATA when the report starts.
  output.BeginMail(run.settings.RcptTo, true);
  output.PutMailLine("Subject: half a mail");
  run.step.Set("0480");
  report.SendAbendMail(Cp(u"Parvane 処理異常終了"), "boom");
  peer.Stop();
  const auto sessions = peer.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(sessions[0].messages.empty() && sessions[0].rejected.empty()) << "no \".\" after the half mail";
  ASSERT_EQ(sessions[1].messages.size(), 1u);
  EXPECT_NE(sessions[1].messages[0].find("boom"), std::string::npos);
}

TEST(AbendReport, AReportNoOutputTookRaisesAndIsNotRemembered) {
  os::ClockOverride clock(kNow);
  SmtpTestPeer peer({SmtpFault::Say(SmtpStep::Rcpt, "550 5.1.1 no such user\r\n")});
  ReportRun run(&peer);
  run.settings.MailBoxPath = run.folder / "missing";
  // Both outputs fail here: the server refuses the recipient and the folder does not exist. The
  // step must stay 0480 and the log empty, or the retry below would be suppressed as a repeat on
  // the same day.
  EXPECT_THROW(run.Report("0480"), classlib::Exception);
  EXPECT_EQ(run.step.Get(), "0480");
  EXPECT_EQ(settings::ReadAbendLog(run.store), settings::AbendLog{});

  // The server alone failing still leaves the report in the storage folder.
  run.settings.MailBoxPath = run.storage;
  run.Report("0480");
  EXPECT_EQ(run.step.Get(), "9999");
  EXPECT_EQ(run.Stored().size(), 1u);
  EXPECT_EQ(settings::ReadAbendLog(run.store).Step, "0480");
}

}  // namespace
}  // namespace parvane::forwarder
