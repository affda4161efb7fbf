#include "forwarder/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "forwarder/smtpoutput.h"
#include "mailtext/base64.h"
#include "platform/text/cp932.h"
#include "tests/filesupport.h"
#include "tests/logsupport.h"
#include "tests/smtppeersupport.h"

namespace parvane::forwarder {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;
using testing::SmtpFault;
using testing::SmtpStep;
using testing::SmtpTestPeer;

constexpr const char* kPassword = "pa55-w0rd!";

settings::ParvaneSettings SmtpSettings(const SmtpTestPeer& peer) {
  settings::ParvaneSettings s;
  s.Smtp = true;
  s.SmtpHost = peer.Host();
  s.SmtpPort = peer.PortText();
  s.MailFrom = "<parvane@example.com>";
  s.RcptTo = {"<one@example.com>", "  ", " <two@example.com> "};
  s.Auth = true;
  s.AuthUser = "user";
  s.AuthPass = kPassword;
  return s;
}

const std::vector<std::string> kMail = {"Subject: test", "", "first line", ".", ".x", "From x", "a\nb\rc"};
// What a server stores of kMail: the lines unstuffed, every line end CR LF.
const std::string kReceived = "Subject: test\r\n\r\nfirst line\r\n.\r\n.x\r\nFrom x\r\na\r\nb\r\nc\r\n";

void SendMail(ForwardingOutput& output, const std::vector<std::string>& recipients, bool stored = true) {
  output.BeginMail(recipients, stored);
  for (const auto& line : kMail) output.PutMailLine(line);
  output.EndOfData();
  output.EndMail();
  output.CommitMail();
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Utf8(const std::string& cp932) { return text::cp932ToUtf8(cp932); }

// ---------------------------------------------------------------------------
// The fault table: every step of the dialogue against each kind of fault.

enum class Fault { Temporary, PermanentMultiLine, Drop, Hang, MultiLineOk };

const char* FaultName(Fault f) {
  static const char* const kNames[] = {"Temporary", "PermanentMultiLine", "Drop", "Hang", "MultiLineOk"};
  return kNames[static_cast<int>(f)];
}

int OkCode(SmtpStep step) {
  switch (step) {
    case SmtpStep::Greeting: return 220;
    case SmtpStep::Auth:
    case SmtpStep::User: return 334;
    case SmtpStep::Password: return 235;
    case SmtpStep::Data: return 354;
    case SmtpStep::Quit: return 221;
    default: return 250;
  }
}

struct FaultCase {
  SmtpStep step;
  Fault fault;
};

std::string FirstLineOf(const FaultCase& c) {
  const std::string name = testing::SmtpStepName(c.step);
  switch (c.fault) {
    case Fault::Temporary: return "451 4.3.0 " + name + " deferred";
    case Fault::PermanentMultiLine: return "554-5.7.1 " + name + " refused";
    case Fault::MultiLineOk: return std::to_string(OkCode(c.step)) + "-" + name + " fine";
    default: return {};
  }
}

SmtpFault InjectedFault(const FaultCase& c) {
  switch (c.fault) {
    case Fault::Drop: return SmtpFault::Drop(c.step);
    case Fault::Hang: return SmtpFault::Hang(c.step);
    case Fault::PermanentMultiLine: return SmtpFault::Say(c.step, FirstLineOf(c) + "\r\n554 5.7.1 see above\r\n");
    case Fault::MultiLineOk:
      return SmtpFault::Say(c.step, FirstLineOf(c) + "\r\n" + std::to_string(OkCode(c.step)) + " really\r\n");
    case Fault::Temporary: break;
  }
  return SmtpFault::Say(c.step, FirstLineOf(c) + "\r\n");
}

class SmtpFaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SmtpFaultTable, OutcomeMessageAndLog) {
  const FaultCase c = GetParam();
  std::vector<SmtpFault> faults{InjectedFault(c)};
  // HELO is only asked for when EHLO was refused.
  if (c.step == SmtpStep::Helo) faults.push_back(SmtpFault::Say(SmtpStep::Ehlo, "502 5.5.1 no ehlo here\r\n"));
  SmtpTestPeer peer(faults);
  LogCapture log;
  auto settings = SmtpSettings(peer);
  ForwardingOutput output(settings, log.Log());

  const bool refused = c.fault == Fault::Temporary || c.fault == Fault::PermanentMultiLine;
  // A refused EHLO falls back to HELO; once "." got its 250 the mail is delivered
  // whatever QUIT meets.
  const bool delivered = c.fault == Fault::MultiLineOk || c.step == SmtpStep::Quit ||
                         (c.step == SmtpStep::Ehlo && refused);
  std::optional<std::string> raised;
  try {
    SendMail(output, settings.RcptTo);
  } catch (const classlib::Exception& e) {
    raised = e.message();
    output.AbandonMail();
  }
  peer.Stop();
  const auto sessions = peer.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& commands = sessions[0].commands;
  const auto smtpLog = log.Details("SMTP");

  if (delivered) {
    EXPECT_FALSE(raised) << *raised;
    EXPECT_EQ(peer.Messages(), std::vector<std::string>{kReceived});
    EXPECT_TRUE(Contains(smtpLog, "(DATA)=."));
  } else {
    ASSERT_TRUE(raised);
    EXPECT_TRUE(peer.Messages().empty());
    if (refused) {
      EXPECT_NE(raised->find(FirstLineOf(c)), std::string::npos) << Utf8(*raised);
    }
  }
  const bool ownDialogue = c.step == SmtpStep::Rset || c.step == SmtpStep::Mail || c.step == SmtpStep::Rcpt ||
                           c.step == SmtpStep::Data || c.step == SmtpStep::Dot;
  if (ownDialogue && refused) {
    EXPECT_EQ(Utf8(*raised), "SMTPシーケンスエラー(" + FirstLineOf(c) + ")");
    // The refusing reply is logged whole-first-line, then the transaction ends with QUIT.
    auto at = std::find(smtpLog.begin(), smtpLog.end(), "(result)=" + FirstLineOf(c));
    ASSERT_NE(at, smtpLog.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, smtpLog.end()),
              (std::vector<std::string>{"QUIT", "(result)=221 2.0.0 Bye", "Disconnect"}));
    EXPECT_TRUE(sessions[0].quit);
  }
  if (c.step == SmtpStep::Quit) {
    EXPECT_TRUE(Contains(smtpLog, "(result)=250 2.0.0 Ok: queued"));
    EXPECT_EQ(smtpLog.back(), "Disconnect");
  }
  // The server never sees "." for a mail that did not reach its end.
  if (!delivered && c.step != SmtpStep::Dot) {
    EXPECT_FALSE(Contains(commands, "."));
  }
  // A multi-line reply is read whole: the next command is answered in step.
  if (c.fault == Fault::MultiLineOk) {
    EXPECT_TRUE(sessions[0].quit);
  }
  // Neither the password nor its Base64 form reaches the log.
  const std::string text = log.Text();
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(mailtext::base64Encode(kPassword)), std::string::npos);
}

std::vector<FaultCase> AllFaultCases() {
  std::vector<FaultCase> cases;
  for (SmtpStep step : {SmtpStep::Greeting, SmtpStep::Ehlo, SmtpStep::Helo, SmtpStep::Auth, SmtpStep::User,
                        SmtpStep::Password, SmtpStep::Rset, SmtpStep::Mail, SmtpStep::Rcpt, SmtpStep::Data,
                        SmtpStep::Dot, SmtpStep::Quit}) {
    for (Fault fault : {Fault::Temporary, Fault::PermanentMultiLine, Fault::Drop, Fault::Hang, Fault::MultiLineOk}) {
      cases.push_back({step, fault});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SmtpFaultTable, ::testing::ValuesIn(AllFaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(testing::SmtpStepName(info.param.step)) + "_" +
                                  FaultName(info.param.fault);
                         });

}  // namespace
}  // namespace parvane::forwarder
