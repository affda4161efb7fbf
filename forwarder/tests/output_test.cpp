/*
 * Drives ForwardingOutput against a test SMTP server and scratch storage folders, then compares
 * what the server received, what the folder holds and what the log shows. A mail goes through
 * BeginMail, its lines, EndOfData, EndMail and CommitMail; one that fails midway is closed with
 * AbandonMail before the next begins. FinishPass ends the run of mails that share an mbox file.
 * The tests stop the server before they read its records. The last part runs one test body over a
 * table that pairs each listed step of the SMTP dialogue with each listed fault.
 */
#include "forwarder/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <random>

#include "forwarder/smtpoutput.h"
#include "mailtext/base64.h"
#include "mailtext/mimex.h"
#include "platform/text/cp932.h"
#include "tests/filesupport.h"
#include "tests/logsupport.h"
#include "tests/mboxsupport.h"
#include "tests/smtppeersupport.h"

namespace parvane::forwarder {
namespace {

using testing::LogCapture;
using testing::ScratchFolder;
using testing::Fault;
using testing::FaultName;
using testing::OkCode;
using testing::SmtpFault;
using testing::SmtpStep;
using testing::SmtpTestPeer;

// Tests search the whole log for this text and its Base64 form, so it must be something no other
// log entry would contain.
constexpr const char* kPassword = "pa55-w0rd!";

// Only the SMTP side is turned on here; tests that want storage set the MailBox fields themselves.
// The recipient list holds a blank entry and one with blanks around it on purpose, so just two
// addresses may reach the server.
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

// Each odd line tests one rule: "." and ".x" need dot stuffing, "From x" needs escaping in an
// mbox, and the last item is one call that must come out as three lines, split at a bare LF and a
// bare CR.
const std::vector<std::string> kMail = {"Subject: test", "", "first line", ".", ".x", "From x", "a\nb\rc"};
// What a server stores of kMail: the lines unstuffed, every line end CR LF.
const std::string kReceived = "Subject: test\r\n\r\nfirst line\r\n.\r\n.x\r\nFrom x\r\na\r\nb\r\nc\r\n";

// The complete path of a mail that succeeds. An exception leaves it where it was, with the mail
// still open, so a caller that expects a failure has to call AbandonMail itself.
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

// Exception messages are CP932; this makes them readable in test output and comparable with the
// UTF-8 literals here.
std::string Utf8(const std::string& cp932) { return text::cp932ToUtf8(cp932); }

TEST(ForwardingOutput, StoredEmlIsExactlyWhatTheServerReceivedAfterUnstuffing) {
  SmtpTestPeer peer;
  ScratchFolder storage;
  LogCapture log;
  auto settings = SmtpSettings(peer);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  settings.Extension = "eml";
  ForwardingOutput output(settings, log.Log());
  SendMail(output, settings.RcptTo);
  SendMail(output, settings.RcptTo);
  peer.Stop();

  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], kReceived);
  const auto stored = testing::ListFolder(storage.Path());
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& name : stored) EXPECT_EQ(testing::ReadFile(storage / name), kReceived) << name;
  // The second mail's file name must also sort after the first one's, since LastStoredFile is
  // compared with the second entry of the listing.
  EXPECT_EQ(output.LastStoredFile(), storage / stored[1]);

  const auto sessions = peer.Sessions();
  ASSERT_EQ(sessions.size(), 2u) << "one connection a mail";
  // The recipient lines trimmed, the blank one skipped; the credentials arrive.
  const std::vector<std::string> dialogue(sessions[0].commands.begin() + 2, sessions[0].commands.end());
  // The first two commands are checked on their own below, the ehlo line just by its start. RSET
  // reaches the server with a trailing blank, although the log shows it without one.
  EXPECT_EQ(dialogue, (std::vector<std::string>{"RSET ", "MAIL FROM:<parvane@example.com>", "RCPT TO:<one@example.com>",
                                                "RCPT TO:<two@example.com>", "DATA", "QUIT"}));
  EXPECT_TRUE(sessions[0].commands[0].starts_with("ehlo "));
  EXPECT_EQ(sessions[0].commands[1], "auth LOGIN");
  EXPECT_EQ(sessions[0].user, "user");
  EXPECT_EQ(sessions[0].password, kPassword);

  // The log shows the whole dialogue, the password masked.
  const auto smtpLog = log.Details("SMTP");
  for (const char* expected : {"(Host)=127.0.0.1", "Connect", "Authenticate", "RSET", "(result)=250 2.0.0 Ok",
                               "MAIL FROM:<parvane@example.com>", "RCPT TO:<two@example.com>", "DATA",
                               "(result)=354 End data with <CR><LF>.<CR><LF>", "(DATA)=.x", "(DATA)=b", "(DATA)=.",
                               "(result)=250 2.0.0 Ok: queued", "QUIT", "(result)=221 2.0.0 Bye", "Disconnect",
                               "<< 220 peer.test ESMTP ready", ">> auth LOGIN", ">> ****"}) {
    EXPECT_TRUE(Contains(smtpLog, expected)) << expected;
  }
  EXPECT_TRUE(Contains(log.Details("File"), "保管用ファイルOpen"));
  EXPECT_TRUE(Contains(log.Details("File"), "保管先に移動"));
  const std::string text = log.Text();
  // AUTH LOGIN sends the password as Base64, which anyone can decode, so masking the plain text
  // alone would not be enough.
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(mailtext::base64Encode(kPassword)), std::string::npos);
}

// A server that ends lines at LF must never see a command inside the mail
// text or the settings: the text is stuffed, a command with a line end refused.
TEST(ForwardingOutput, NoCommandCanBeSmuggledThroughTheTextTheRecipientsOrTheSender) {
  SmtpTestPeer peer;
  LogCapture log;
  auto settings = SmtpSettings(peer);
  ForwardingOutput output(settings, log.Log());
  output.BeginMail(settings.RcptTo, true);
  // Uses LF, CR LF and CR as line ends within one call. The six pieces must each arrive as a line
  // of text, with the lone dots stuffed; otherwise the first dot would end the mail and RSET would
  // run as a command.
  output.PutMailLine("text\n.\nRSET\r\nMAIL FROM:<evil@example.com>\r.\rQUIT");
  output.PutMailLine(".\r\nRCPT TO:<evil@example.com>");
  output.EndOfData();
  output.EndMail();

  // A recipient with CR LF, one with a bare LF, and one with a NUL. The length 16 is the 15
  // characters of the address plus the NUL; without it the string would stop before the NUL.
  for (const std::string& injected : {std::string("<x@example.com>\r\nRCPT TO:<evil@example.com>"),
                                      std::string("<x@example.com>\nDATA"), std::string("<x@example.com>\0", 16)}) {
    EXPECT_THROW(output.BeginMail({injected}, true), classlib::Exception);
    output.AbandonMail();
  }
  auto injectedSender = settings;
  injectedSender.MailFrom = "<parvane@example.com>\r\nRCPT TO:<evil@example.com>";
  // The constructor stands outside the EXPECT_THROW: a line end in the sender is refused when the
  // mail begins, not when the output is made.
  ForwardingOutput sender(injectedSender, log.Log());
  EXPECT_THROW(sender.BeginMail(settings.RcptTo, true), classlib::Exception);
  peer.Stop();
  // Just the first mail arrives; none of the four refused attempts may leave a message behind.
  ASSERT_EQ(peer.Messages().size(), 1u);
  EXPECT_EQ(peer.Messages()[0],
            "text\r\n.\r\nRSET\r\nMAIL FROM:<evil@example.com>\r\n.\r\nQUIT\r\n.\r\nRCPT TO:<evil@example.com>\r\n");
  for (const auto& session : peer.Sessions()) {
    for (const auto& command : session.commands) {
      EXPECT_EQ(command.find("evil"), std::string::npos) << command;
    }
  }
}

TEST(ForwardingOutput, AnAbandonedMailNeverGetsItsDotAndTheNextMailGoesThrough) {
  SmtpTestPeer peer;
  ScratchFolder storage;
  LogCapture log;
  auto settings = SmtpSettings(peer);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  settings.Format = 1;  // mbox
  settings.Extension = "mbox";
  ForwardingOutput output(settings, log.Log());
  output.BeginMail(settings.RcptTo, true);
  output.PutStorageLine("From parvane@example.com Sun Dec 13 02:00:00 2026");
  output.PutMailLine("Subject: broken");
  output.EndOfData();  // the text ended, but the mail fails before EndMail
  output.AbandonMail();

  output.BeginMail(settings.RcptTo, true);
  output.PutStorageLine("From parvane@example.com Sun Dec 13 02:00:00 2026");
  for (const auto& line : kMail) output.PutMailLine(line);
  output.EndOfData();
  output.EndMail();
  output.CommitMail();
  // The mails of a pass share one mbox file, so the pass is ended before the folder is read.
  output.FinishPass();
  peer.Stop();

  EXPECT_EQ(peer.Messages(), std::vector<std::string>{kReceived});
  // The first session belongs to the abandoned mail. It must hold neither an accepted nor a
  // rejected message, because the server never got the final dot that would make it one.
  EXPECT_TRUE(peer.Sessions()[0].messages.empty() && peer.Sessions()[0].rejected.empty());
  const auto stored = testing::ListFolder(storage.Path());
  ASSERT_EQ(stored.size(), 1u);
  // The mbox file: the separator, the mail with its "From " line escaped, an
  // empty line, every line ended by LF alone.
  std::string expected = "From parvane@example.com Sun Dec 13 02:00:00 2026\r\n" + kReceived + "\r\n";
  // Removes just the CR of each pair, so "a\r\nb" becomes "a\nb"; the loop ends when no pair is
  // left.
  for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
  // The leading line feed ties the match to the start of a line, and 7 is the length of the
  // searched text with that line feed.
  expected.replace(expected.find("\nFrom x"), 7, "\n>From x");
  EXPECT_EQ(testing::ReadFile(storage / stored[0]), expected);
}

TEST(ForwardingOutput, AMailNotToBeStoredOnlyGoesToTheServer) {
  SmtpTestPeer peer;
  ScratchFolder storage;
  LogCapture log;
  auto settings = SmtpSettings(peer);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  ForwardingOutput output(settings, log.Log());
  // Storage is on and its folder exists, so the empty folder below can only come from the false
  // flag. The recipient is the one passed in, not the list in the settings.
  SendMail(output, {"<notice@example.com>"}, /*stored=*/false);
  peer.Stop();
  EXPECT_EQ(peer.Messages().size(), 1u);
  EXPECT_TRUE(testing::ListFolder(storage.Path()).empty());
  EXPECT_TRUE(Contains(peer.Sessions()[0].commands, "RCPT TO:<notice@example.com>"));
}

// SMTP is not turned on, so a mail needs no recipients and goes to the folder alone.
settings::ParvaneSettings StorageSettings(const ScratchFolder& storage, int format) {
  settings::ParvaneSettings s;
  s.MailBox = true;
  s.MailBoxPath = storage.Path();
  s.Format = format;
  s.Extension = format == 1 ? "mbox" : "eml";
  return s;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The cast keeps the
// low eight bits of each number, which lets NUL, CR and LF occur in the data.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// An attachment in an mbox: its Base64 lines end in LF alone like every
// other line, and Python's mailbox, formail and mutt each split the file into
// its mails, whose attachments Python's email decodes to the original bytes.
TEST(ForwardingOutput, AnAttachmentInAnMboxIsUnixTextThatEveryReaderDecodes) {
  ScratchFolder storage, files, scratch;
  LogCapture log;
  ForwardingOutput output(StorageSettings(storage, 1), log.Log());
  std::vector<std::string> originals;
  for (unsigned n = 0; n < 2; ++n) {
    // The sizes are 102400 and 102401 bytes. Divided by 3 they leave 1 and 2, so the two
    // attachments end in different Base64 padding, "==" and "=".
    originals.push_back(RandomBytes(100 * 1024 + n, n));
    const std::string file = files / ("attachment" + std::to_string(n));
    testing::WriteFile(file, originals.back());
    output.BeginMail({}, true);
    output.PutStorageLine("From parvane@example.com Sun Dec 13 02:00:00 2026");
    output.PutMailLine("Subject: attachment " + std::to_string(n) +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"");
    output.PutMailLine("");
    output.PutMailLine("--b");
    mailtext::TMIMEx mime;
    mime.Base64LineBytes = mailtext::TMIMEx::kMailBase64LineBytes;
    // The part writer has two outlets: lines of the part's header go through PutMailLine like
    // other text, while the encoded body goes through PutBase64Lines. Both paths have to end their
    // lines in LF for the CR count below to be zero.
    mime.WriteFilePart(
        text::utf8ToUtf16(file), u"data.bin", "application", "octet-stream",
        [&output](std::string_view lines) { output.PutMailLine(lines); },
        [&output](std::string_view lines) { output.PutBase64Lines(lines); });
    output.PutMailLine("--b--");
    output.EndOfData();
    output.EndMail();
    output.CommitMail();
  }
  output.FinishPass();

  const std::string mbox = output.LastStoredFile();
  const std::string bytes = testing::ReadFile(mbox);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 0) << "an mbox line ends in LF alone";
  // At 57 bytes to a line of 76 characters, 102400 bytes fill 1796 lines and leave 28 bytes over.
  // A body written without its line breaks would fall far short of this count.
  EXPECT_GT(std::count(bytes.begin(), bytes.end(), '\n'), 2 * 1796);
  const std::pair<const char*, std::vector<std::string>> readers[] = {
      {"Python's mailbox", testing::MailsByPythonMailbox(mbox)},
      {"formail", testing::MailsByFormail(mbox)},
      {"mutt", testing::MailsByMutt(mbox, scratch.Path())}};
  for (const auto& [reader, mails] : readers) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(mails.size(), 2u);
    const auto attachments = testing::AttachmentsByPythonEmail(mails);
    for (std::size_t n = 0; n < mails.size(); ++n) {
      // A mail with defects also yields one entry, the text of the defects, so this check alone
      // does not catch it; the byte comparison below does.
      ASSERT_EQ(attachments[n].size(), 1u) << attachments[n].front().substr(0, 200);
      // Compared inside EXPECT_TRUE so that a failure does not print 100 KB of binary data.
      EXPECT_TRUE(attachments[n][0] == originals[n]) << "attachment " << n << " decodes to other bytes";
    }
  }
}

// A storage folder that refuses a write (here the file size limit, as a full
// disk would) is the storage folder's trouble whichever write met it: a long
// text, an attachment's Base64 run, the end of the mail. The refused mail is
// dropped whole and the next one is stored.
TEST(ForwardingOutput, EveryRefusedStorageWriteIsTheStorageFoldersTrouble) {
  std::string longText, base64Run;
  // These lines come to 74890 bytes in all, and the Base64 run below to 93598, both well past the
  // 2000 characters already put when the limit starts.
  for (int i = 0; i < 2000; ++i) longText += "a line of the body text, number " + std::to_string(i) + "\r\n";
  // The line end goes before each line except the first, so the run ends without one.
  for (int i = 0; i < 1200; ++i) base64Run += (i ? "\r\n" : "") + std::string(76, 'Q');
  const struct {
    const char* write;
    std::function<void(ForwardingOutput&)> put;
  } writes[] = {{"a long text", [&](ForwardingOutput& o) { o.PutMailLine(longText); }},
                {"a Base64 run", [&](ForwardingOutput& o) { o.PutBase64Lines(base64Run); }},
                {"the end of the mail", [](ForwardingOutput& o) {
                   // So short a text may not be written out before the mail ends, so this case
                   // goes on through EndMail to meet the refusal.
                   o.PutMailLine("short");
                   o.EndOfData();
                   o.EndMail();
                 }}};
  for (int format : {0, 1}) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.write) + (format == 1 ? " into an mbox" : " into eml"));
      ScratchFolder storage;
      LogCapture log;
      ForwardingOutput output(StorageSettings(storage, format), log.Log());
      output.BeginMail({}, true);
      output.PutMailLine(std::string(2000, 'x'));
      try {
        // The limit lives inside the try block. When the write throws, it is destroyed before the
        // handler runs, so AbandonMail and the next mail work without it.
        testing::FileSizeLimit limit(1000);
        w.put(output);
        ADD_FAILURE() << "the write went through";
      } catch (const EOutputError& e) {
        EXPECT_EQ(e.Trouble(), OutputTrouble::StorageFolder);
        EXPECT_NE(e.message().find(text::cp932(u"保管用ファイルへの書き込みに失敗しました")), std::string::npos)
            << Utf8(e.message());
      } catch (const classlib::Exception& e) {
        ADD_FAILURE() << "not the storage folder's trouble: " << Utf8(e.message());
      }
      // Closes the refused mail. The single file expected below shows that nothing of it stays in
      // the folder.
      output.AbandonMail();

      output.BeginMail({}, true);
      output.PutMailLine("Subject: next");
      output.EndOfData();
      output.EndMail();
      output.CommitMail();
      output.FinishPass();
      const auto stored = testing::ListFolder(storage.Path());
      ASSERT_EQ(stored.size(), 1u);
      // No separator line was put, so the mbox holds just the text, its lines ended by LF, and the
      // empty line that closes a mail. The eml keeps CR LF and gets no extra line.
      EXPECT_EQ(testing::ReadFile(storage / stored[0]), format == 1 ? "Subject: next\n\n" : "Subject: next\r\n");
    }
  }
}

TEST(ForwardingOutput, SettingsThatCannotGoIntoACommandOrAFileName) {
  struct Case {
    std::string port;
    int expected;  // 0: a configuration error
  };
  // Empty text and words give the default, while a number outside 1 to 65535 is an error, even one
  // too long for an integer. Blanks around the number and a plus sign are accepted. "25x" gives 25
  // either way, because its digits equal the default.
  const Case ports[] = {{"", 25},        {"abc", 25},     {"25x", 25}, {" 2525 ", 2525}, {"+587", 587},
                        {"65535", 65535}, {"1", 1},       {"0", 0},    {"65536", 0},     {"-1", 0},
                        {"99999999999999999999999", 0}};
  for (const auto& c : ports) {
    if (c.expected == 0) {
      EXPECT_THROW(PortSetting(c.port, 25, u"SMTP"), EConfigurationError) << c.port;
    } else {
      EXPECT_EQ(PortSetting(c.port, 25, u"SMTP"), c.expected) << c.port;
    }
  }
  EXPECT_EQ(PortSetting("pop", 110, u"POP3"), 110);

  LogCapture log;
  settings::ParvaneSettings s;
  s.Smtp = true;
  s.SmtpHost = "127.0.0.1";
  s.SmtpPort = "70000";
  EXPECT_THROW(ForwardingOutput(s, log.Log()), EConfigurationError);
  // The SMTP port is made valid first, so that the next error can only come from the POP3 port.
  s.SmtpPort = "25";
  s.Pop3 = true;
  s.Pop3Port = "0";
  EXPECT_THROW(ForwardingOutput(s, log.Log()), EConfigurationError);
  s.Smtp = false;  // an output that is off is not checked
  s.MailBox = true;
  s.MailBoxPath = "/tmp";
  // Both kinds of slash are refused, since the extension becomes part of a file name and could
  // otherwise lead into another folder.
  for (const char* extension : {"a/b", "..\\x", "/"}) {
    s.Extension = extension;
    EXPECT_THROW(ForwardingOutput(s, log.Log()), EConfigurationError) << extension;
  }
  s.Extension = "eml";
  // Pop3 is still true with port 0, so this success also shows that the POP3 port is not checked
  // while SMTP is off.
  ForwardingOutput fine(s, log.Log());
  EXPECT_TRUE(fine.StorageOn());
  EXPECT_FALSE(fine.SmtpOn());
}

// The envelope's addresses go onto the wire byte for byte: a value that is
// no CP932 text is refused before any connection, naming its key.
TEST(ForwardingOutput, EnvelopeAddressesMustBeCp932Text) {
  // In these literals a hex escape takes in every hex digit that follows it, so the character
  // after an escape must not be one. "@", "<" and "x" end it.
  struct Case {
    std::string value;
    bool refused;
  } cases[] = {
      {"<me@example.jp>", false},
      {"", false},
      {"\x88\x9F<me@example.jp>", false},  // 亜: a kanji the code page holds
      {"\xB1\xB2<me@example.jp>", false},  // half-width kana
      {"<me\x82@example.jp>", true},       // a lead byte swallows the "@"
      {"<me@example.jp>\x82", true},       // a lead byte at the end
      {"<me\x85\x40x@example.jp>", true},  // a code the code page leaves unassigned
      {"<me\x80@example.jp>", true},       // no character of the code page
      {"<me\xFF@example.jp>", true},
  };
  // Refused values are passed under another key than accepted ones, and the message must name that
  // key together with the ini file, so the user can find the bad entry.
  for (const auto& c : cases) {
    if (!c.refused) {
      EXPECT_NO_THROW(CheckEnvelopeAddress("MAILFROM", c.value)) << c.value;
      continue;
    }
    try {
      CheckEnvelopeAddress("RCPTTOS", c.value);
      ADD_FAILURE() << "accepted: " << c.value;
    } catch (const EConfigurationError& e) {
      EXPECT_NE(e.message().find("PARVANE.ini RCPTTOS"), std::string::npos) << c.value;
    }
  }

  LogCapture log;
  settings::ParvaneSettings s;
  s.Smtp = true;
  s.SmtpHost = "127.0.0.1";
  s.MailFrom = "<me\x82@example.jp>";
  EXPECT_THROW(ForwardingOutput(s, log.Log()), EConfigurationError);
  // The sender is mended before the recipients are broken, so each error has one cause. The bad
  // recipient is the second, which shows that the check does not stop at the first.
  s.MailFrom = "<me@example.jp>";
  s.RcptTo = {"<you@example.jp>", "<\x82@example.jp>"};
  EXPECT_THROW(ForwardingOutput(s, log.Log()), EConfigurationError);
  s.RcptTo = {"<you@example.jp>"};
  // No server was started for this test, so constructing the output must not need a connection.
  EXPECT_NO_THROW(ForwardingOutput(s, log.Log()));
}

TEST(ForwardingOutput, WhichOutputsAreOn) {
  LogCapture log;
  settings::ParvaneSettings s;
  s.Smtp = true;  // no host
  s.MailBox = true;  // no folder
  // A flag without its host or folder turns the output off quietly instead of raising an error.
  // Further down, a host without its flag has the same result.
  ForwardingOutput none(s, log.Log());
  EXPECT_FALSE(none.SmtpOn());
  EXPECT_FALSE(none.StorageOn());
  s.SmtpHost = "mail.example.com";
  s.Smtp = false;
  EXPECT_FALSE(ForwardingOutput(s, log.Log()).SmtpOn());
  s.Smtp = true;
  EXPECT_TRUE(ForwardingOutput(s, log.Log()).SmtpOn());
}

TEST(ForwardingOutput, AReportIsStoredWhenTheServerFailsAndRaisesOnlyWhenNoOutputTookIt) {
  // The server refuses every mail after the first.
  SmtpTestPeer peer({SmtpFault::Say(SmtpStep::Mail, "452 4.3.1 full\r\n", 1),
                     SmtpFault::Say(SmtpStep::Mail, "452 4.3.1 full\r\n", 2)});
  ScratchFolder storage;
  LogCapture log;
  auto settings = SmtpSettings(peer);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  settings.Format = 1;
  settings.Extension = "mbox";
  ForwardingOutput output(settings, log.Log());
  // The pass file holds one complete mail when the report is made.
  output.BeginMail(settings.RcptTo, true);
  output.PutStorageLine("From a@example.com Sun Dec 13 02:00:00 2026");
  output.PutMailLine("Subject: forwarded");
  output.EndOfData();
  output.EndMail();
  output.CommitMail();

  // This call must not raise although the server refuses the report: the storage folder takes it,
  // and the refusal just goes to the error log.
  output.DeliverToEach(settings.RcptTo, "From Parvane Sun Dec 13 02:00:00 2026", {"Subject: report", "", "went wrong"});
  const auto stored = testing::ListFolder(storage.Path());
  ASSERT_EQ(stored.size(), 2u) << "the pass file and the report, each in a file of its own";
  // FinishPass has not been called, yet the committed mail is already complete on disk, and the
  // report has not been mixed into its file.
  EXPECT_EQ(testing::ReadFile(storage / stored[0]),
            "From a@example.com Sun Dec 13 02:00:00 2026\nSubject: forwarded\n\n");
  EXPECT_EQ(testing::ReadFile(storage / stored[1]),
            "From Parvane Sun Dec 13 02:00:00 2026\nSubject: report\n\nwent wrong\n\n");
  EXPECT_TRUE(Contains(log.Details("エラー"), "SMTPシーケンスエラー(452 4.3.1 full)"));

  // With the storage folder gone too, nothing took the report: it raises.
  auto nowhereSettings = settings;
  // A folder that was never created. The constructor accepts it, and the trouble shows only when
  // the report is delivered.
  nowhereSettings.MailBoxPath = storage / "missing";
  ForwardingOutput nowhere(nowhereSettings, log.Log());
  EXPECT_THROW(nowhere.DeliverToEach(settings.RcptTo, "From Parvane x", {"Subject: report"}), classlib::Exception);
  peer.Stop();
  EXPECT_EQ(peer.Messages().size(), 1u);
}

// ---------------------------------------------------------------------------
// The fault table: every step of the dialogue against each kind of fault.

struct FaultCase {
  SmtpStep step;
  Fault fault;
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its names instead of its
// raw bytes, so it has to stay in the namespace of FaultCase.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << testing::SmtpStepName(c.step) << " " << FaultName(c.fault);
}

std::string FirstLineOf(const FaultCase& c) { return testing::FaultFirstLine(c.step, c.fault); }

class SmtpFaultTable : public ::testing::TestWithParam<FaultCase> {};

// Works out from the step and the fault whether the mail should get through, sends one mail, and
// then checks the exception, the server, the folder and the log against that. Each case has its
// own server and folder, so none depends on another.
TEST_P(SmtpFaultTable, OutcomeMessageAndLog) {
  const FaultCase c = GetParam();
  std::vector<SmtpFault> faults{testing::InjectFault(c.step, c.fault)};
  // HELO is only asked for when EHLO was refused.
  if (c.step == SmtpStep::Helo) faults.push_back(SmtpFault::Say(SmtpStep::Ehlo, "502 5.5.1 no ehlo here\r\n"));
  SmtpTestPeer peer(faults);
  LogCapture log;
  ScratchFolder storage;
  auto settings = SmtpSettings(peer);
  settings.MailBox = true;
  settings.MailBoxPath = storage.Path();
  settings.Extension = "eml";
  ForwardingOutput output(settings, log.Log());

  // In these two faults the server answers with an error, so there is a reply to look for in the
  // message. After a dropped or hanging connection there is none, and the test asks just for some
  // exception.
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
    // SendMail stopped at the throw, so the open mail has to be dropped before the folder is
    // examined.
    output.AbandonMail();
  }
  peer.Stop();
  const auto sessions = peer.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& commands = sessions[0].commands;
  const auto smtpLog = log.Details("SMTP");

  const auto stored = testing::ListFolder(storage.Path());
  if (delivered) {
    EXPECT_FALSE(raised) << *raised;
    EXPECT_EQ(peer.Messages(), std::vector<std::string>{kReceived});
    EXPECT_TRUE(Contains(smtpLog, "(DATA)=."));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(testing::ReadFile(storage / stored[0]), kReceived);
  } else {
    ASSERT_TRUE(raised);
    EXPECT_TRUE(peer.Messages().empty());
    EXPECT_TRUE(stored.empty()) << "a mail that failed is not stored either";
    if (refused) {
      EXPECT_NE(raised->find(FirstLineOf(c)), std::string::npos) << Utf8(*raised);
    }
  }
  // For these five steps the message must match exactly. When the greeting or a login step is
  // refused, it only has to contain the first line of the reply.
  const bool ownDialogue = c.step == SmtpStep::Rset || c.step == SmtpStep::Mail || c.step == SmtpStep::Rcpt ||
                           c.step == SmtpStep::Data || c.step == SmtpStep::Dot;
  if (ownDialogue && refused) {
    EXPECT_EQ(Utf8(*raised), "SMTPシーケンスエラー(" + FirstLineOf(c) + ")");
    // The refusing reply is logged whole, then the transaction ends with QUIT.
    auto at = std::find(smtpLog.begin(), smtpLog.end(), "(result)=" + FirstLineOf(c));
    // Everything in the log after the refusal must match, with nothing between or behind. For the
    // multi-line reply, its second line comes first, then QUIT, its answer and the disconnect.
    ASSERT_NE(at, smtpLog.end());
    std::vector<std::string> after{"QUIT", "(result)=221 2.0.0 Bye", "Disconnect"};
    if (c.fault == Fault::PermanentMultiLine) after.insert(after.begin(), "<< 554 5.7.1 see above");
    EXPECT_EQ(std::vector<std::string>(at + 1, smtpLog.end()), after);
    EXPECT_TRUE(sessions[0].quit);
  }
  if (c.step == SmtpStep::Quit) {
    EXPECT_TRUE(Contains(smtpLog, "(result)=250 2.0.0 Ok: queued"));
    // Even if the server drops the connection or hangs at QUIT, the client closes its side and
    // logs that last.
    EXPECT_EQ(smtpLog.back(), "Disconnect");
  }
  // The server never sees "." for a mail that did not reach its end.
  if (!delivered && c.step != SmtpStep::Dot) {
    EXPECT_FALSE(Contains(commands, "."));
  }
  // A multi-line reply is read whole: the next command is answered in step.
  if (c.fault == Fault::MultiLineOk) {
    // A client that stopped after the first line would take the next one for the answer to its
    // following command and stay one reply behind up to QUIT.
    EXPECT_TRUE(sessions[0].quit);
    // Every line of it is in the log.
    EXPECT_TRUE(Contains(smtpLog, "<< " + std::to_string(OkCode(c.step)) + " really"));
  }
  // Neither the password nor its Base64 form reaches the log.
  const std::string text = log.Text();
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(mailtext::base64Encode(kPassword)), std::string::npos);
}

// Twelve steps times five faults make 60 cases. The steps are listed by hand, so a new one is
// tested only once it is added here.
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

// GoogleTest allows only letters, digits and underscores in these names and wants each to be
// unique, so both name functions must keep to that; step and fault together tell the cases apart.
INSTANTIATE_TEST_SUITE_P(EveryStep, SmtpFaultTable, ::testing::ValuesIn(AllFaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(testing::SmtpStepName(info.param.step)) + "_" +
                                  FaultName(info.param.fault);
                         });

}  // namespace
}  // namespace parvane::forwarder
