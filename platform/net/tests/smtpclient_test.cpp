// The SMTP client against scripted peers: opening the session (greeting,
// EHLO/HELO, AUTH LOGIN), replies read whole, failures of every kind, the data
// writer's wire form, the farewell rule and what the tracer sees.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/base64.h"
#include "platform/net/errors.h"
#include "platform/net/smtpclient.h"
#include "scriptedpeer.h"

namespace parvane::net {
namespace {

using testing::PeerStep;
using testing::ScriptedPeer;
using Lines = std::vector<std::string>;

// Read once, during static initialisation, so PARVANE_NET_TIMEOUT has to be set before the program
// starts. The hang case below expects the command timeout to run out, which takes five minutes
// with the defaults.
const NetTimeouts kTimeouts = NetTimeouts::FromEnvironment();
const PeerStep kGreeting = PeerStep::Say("220 test ESMTP\r\n");
// As the second step of a script this answers EHLO. It lists no extensions, and AuthLogin is
// expected to send its command all the same.
const PeerStep kOk = PeerStep::Say("250 OK\r\n");

// The line is a string of its own because the tracer is handed a string_view, whose text need not
// outlive the call.
struct TraceEntry {
  TraceDirection direction;
  std::string line;
  bool secret;
};

// The tracer captures `this`, so a Recorder must outlive the client that holds the tracer and must
// not be moved. The tests declare it before the client, which destroys it after the client.
struct Recorder {
  std::vector<TraceEntry> entries;
  Tracer tracer() {
    return [this](TraceDirection d, std::string_view line, bool secret) {
      entries.push_back({d, std::string(line), secret});
    };
  }
};

// Each case scripts the greeting and the answers to EHLO and HELO, then compares everything the
// peer received. The farewell has no step of its own and gets the peer's tail reply. Refusals are
// well-formed replies, so the client still says Quit before it closes.
TEST(SmtpClient, OpensTheSessionWithEhloOrTheHeloFallback) {
  struct Case {
    const char* name;
    std::vector<PeerStep> steps;
    Lines commands;        // what the peer received, Quit included
    const char* failure;   // the reply raised with, or nullptr for success
  };
  // When both commands are refused, the error carries the reply to HELO ("554-not"), not the
  // earlier 502 to EHLO. A refused greeting ends the session before any EHLO, hence the lone Quit.
  const Case cases[] = {
      {"ehlo accepted", {kGreeting, PeerStep::Say("250-test\r\n250-SIZE 1000\r\n250 AUTH LOGIN\r\n")},
       {"ehlo client.example", "Quit"}, nullptr},
      {"multi-line greeting", {PeerStep::Say("220-one\r\n220-two\r\n220 three\r\n"), kOk},
       {"ehlo client.example", "Quit"}, nullptr},
      {"helo fallback", {kGreeting, PeerStep::Say("500 what\r\n"), kOk},
       {"ehlo client.example", "Helo client.example", "Quit"}, nullptr},
      {"both refused", {kGreeting, PeerStep::Say("502 no\r\n"), PeerStep::Say("554-not\r\n554 you\r\n")},
       {"ehlo client.example", "Helo client.example", "Quit"}, "554-not"},
      {"greeting refused", {PeerStep::Say("554-busy\r\n554 go away\r\n")}, {"Quit"}, "554-busy"},
      {"greeting 421", {PeerStep::Say("421 later\r\n")}, {"Quit"}, "421 later"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.steps);
    SmtpClient client(kTimeouts, nullptr);
    try {
      client.Connect(peer.Host(), peer.Port(), "client.example");
      EXPECT_EQ(c.failure, nullptr) << c.name;
      EXPECT_TRUE(client.Connected());
      EXPECT_EQ(client.HelloReply().Code(), 250);
    } catch (const EReplyError& e) {
      // An ASSERT, because it leaves the test: the lines below would build strings from a null
      // pointer if a case meant to succeed raised.
      ASSERT_NE(c.failure, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(e.GetReply().First(), c.failure) << c.name;
      EXPECT_NE(e.message().find(c.failure), std::string::npos) << e.message();
      EXPECT_FALSE(client.Connected()) << c.name;
    }
    // After a failed Connect the session is already closed and its farewell sent. This call must
    // not add a second Quit, which the exact comparison of the commands would show.
    client.Disconnect();
    // The peer's thread fills the received lines, so they may be read only after Join.
    // Disconnecting first ends the session and spares Join its 10 second limit.
    peer.Join();
    EXPECT_EQ(peer.Commands(), c.commands) << c.name;
  }
}

// The name sent depends on the machine: a host name with a dot in it or, failing that, the address
// literal. The test accepts either form, but checks the literal itself on every run.
TEST(SmtpClient, EhloWithoutANameSendsADottedNameOrTheAddressLiteral) {
  for (int family : {AF_INET, AF_INET6}) {
    ScriptedPeer peer({kGreeting, kOk}, family);
    SmtpClient client(kTimeouts, nullptr);
    client.Connect(peer.Host(), peer.Port());
    // In the IPv6 form the tag "IPv6:" stands directly before the address "::1", which gives three
    // colons in a row.
    const std::string literal = family == AF_INET6 ? "[IPv6:::1]" : "[127.0.0.1]";
    EXPECT_EQ(client.Connection().AddressLiteral(), literal);
    client.Disconnect();
    peer.Join();
    const std::string ehlo = peer.Commands().at(0);
    // Asserted because substr(5) skips the five characters of "ehlo " and would throw on a shorter
    // line.
    ASSERT_EQ(ehlo.rfind("ehlo ", 0), 0u);
    const std::string name = ehlo.substr(5);
    // The search for a dot comes before front(), so front() is not called on an empty name.
    EXPECT_TRUE(name == literal || (name.find('.') != std::string::npos && name.front() != '[')) << name;
  }
}

// Runs the three-step login against scripts that stop at each step in turn. It checks the bytes on
// the wire, the error raised and the trace, since a credential may appear in the first but not in
// the other two.
TEST(SmtpClient, AuthLoginSucceedsOrFailsAtEachStep) {
  const std::string user = "user@example", password = "s3cret!pw";
  struct Case {
    const char* name;
    std::vector<PeerStep> auth;  // answers to auth LOGIN, the user, the password
    const char* failure;
  };
  // The number of answers tells how far the dialogue gets: one answer means only "auth LOGIN" was
  // sent, two add the user name, three the password. A refusal is the last answer of its case.
  const Case cases[] = {
      {"accepted", {PeerStep::Say("334 VXNlcm5hbWU6\r\n"), PeerStep::Say("334 UGFzc3dvcmQ6\r\n"),
                    PeerStep::Say("235 2.7.0 ok\r\n")}, nullptr},
      {"prompts not checked", {PeerStep::Say("334 anything\r\n"), PeerStep::Say("334\r\n"),
                               PeerStep::Say("235 ok\r\n")}, nullptr},
      {"mechanism refused", {PeerStep::Say("504 no LOGIN\r\n")}, "504 no LOGIN"},
      {"user refused", {PeerStep::Say("334 x\r\n"), PeerStep::Say("535 who\r\n")}, "535 who"},
      // A server echoing the credentials must not carry them into the message.
      {"password refused", {PeerStep::Say("334 x\r\n"), PeerStep::Say("334 y\r\n"),
                            PeerStep::Say("535-bad s3cret!pw\r\n535 c zNjcmV0IXB3\r\n")},
       "535-bad ****"},
      {"password refused, echoed in Base64", {PeerStep::Say("334 x\r\n"), PeerStep::Say("334 y\r\n"),
                                              PeerStep::Say("535 bad " + Base64Encode("s3cret!pw") + "\r\n")},
       "535 bad ****"},
  };
  for (const Case& c : cases) {
    std::vector<PeerStep> steps = {kGreeting, kOk};
    steps.insert(steps.end(), c.auth.begin(), c.auth.end());
    ScriptedPeer peer(steps);
    Recorder trace;
    SmtpClient client(kTimeouts, trace.tracer());
    client.Connect(peer.Host(), peer.Port(), "c.example");
    try {
      client.AuthLogin(user, password);
      EXPECT_EQ(c.failure, nullptr) << c.name;
    } catch (const EReplyError& e) {
      ASSERT_NE(c.failure, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(e.GetReply().First(), c.failure) << c.name;
      // The password is looked for both plain and in Base64, since a server can echo either form.
      // The reply kept in the exception is searched as well as the message, because callers can
      // print both.
      EXPECT_EQ(e.message().find(password), std::string::npos) << e.message();
      EXPECT_EQ(e.message().find(Base64Encode(password)), std::string::npos) << e.message();
      for (const std::string& line : e.GetReply().Lines()) EXPECT_EQ(line.find(password), std::string::npos);
      EXPECT_FALSE(client.Connected());
    }
    client.Disconnect();
    peer.Join();
    const Lines commands = peer.Commands();
    // Guards the index below. The received lines are 0 the EHLO, 1 "auth LOGIN", 2 the user name
    // and 3 the password, the last two only in the cases that get that far.
    ASSERT_GE(commands.size(), 2u) << c.name;
    EXPECT_EQ(commands[1], "auth LOGIN");
    if (c.auth.size() >= 2) {
      EXPECT_EQ(commands[2], Base64Encode(user));
    }
    if (c.auth.size() >= 3) {
      EXPECT_EQ(commands[3], Base64Encode(password));
    }
    EXPECT_EQ(commands.back(), "Quit") << c.name;
    // Whatever happened, no traced line holds a credential; both credential
    // lines are reported as secret with the mask in place of their text.
    int secrets = 0;
    for (const TraceEntry& entry : trace.entries) {
      EXPECT_EQ(entry.line.find(password), std::string::npos) << entry.line;
      EXPECT_EQ(entry.line.find(Base64Encode(password)), std::string::npos) << entry.line;
      if (entry.secret) {
        ++secrets;
        EXPECT_EQ(entry.line, "****");
        EXPECT_EQ(entry.direction, TraceDirection::Sent);
      }
    }
    // One answer gives 0 secret lines, two give 1 and three give 2. Every case has at least one
    // answer, so the unsigned subtraction cannot wrap.
    EXPECT_EQ(secrets, static_cast<int>(std::min<std::size_t>(c.auth.size(), 3) - 1)) << c.name;
  }
}

// If only the first line of a reply were read, the "250-b" left over from EHLO would be taken as
// the answer to RSET, and every later reply would be off as well. Different texts and codes per
// step make such a shift visible.
TEST(SmtpClient, ReadsEveryReplyWholeSoTheNextCommandGetsItsOwn) {
  ScriptedPeer peer({kGreeting, PeerStep::Say("250-a\r\n250-b\r\n250 c\r\n"),
                     PeerStep::Say("250-reset\r\n250 done\r\n"), PeerStep::Say("550 5.1.1 no\r\n")});
  SmtpClient client(kTimeouts, nullptr);
  client.Connect(peer.Host(), peer.Port(), "c.example");
  // Lines() holds the texts without code and separator, while First() gives the first line as it
  // came, "250-reset" for example.
  EXPECT_EQ(client.HelloReply().Lines(), (Lines{"a", "b", "c"}));
  const Reply rset = client.Command("RSET ");
  EXPECT_EQ(rset.First(), "250-reset");
  EXPECT_EQ(rset.Lines(), (Lines{"reset", "done"}));
  const Reply rcpt = client.Command("RCPT TO:<x@y>");
  EXPECT_EQ(rcpt.Code(), 550);  // a failing code is a reply, not an error
  EXPECT_EQ(rcpt.First(), "550 5.1.1 no");
  client.Disconnect();
  peer.Join();
  EXPECT_EQ(peer.Commands(), (Lines{"ehlo c.example", "RSET ", "RCPT TO:<x@y>", "Quit"}));
}

// Each case gives one faulty answer to the command after EHLO. Unlike a refusal, a fault leaves
// the dialogue in an unknown state, so the client must close without sending Quit.
TEST(SmtpClient, FaultsOfTheServerRaiseAndCloseWithoutAFarewell) {
  // 100 continuation lines and the closing one make 101, one more than the case's limit of 100.
  std::string over100;
  for (int i = 0; i < 100; ++i) over100 += "250-line\r\n";
  over100 += "250 end\r\n";
  struct Case {
    const char* name;
    PeerStep answer;  // to the command after EHLO
    NetErrorKind kind;
  };
  const Case cases[] = {
      {"reply over 100 lines", PeerStep::Say(over100), NetErrorKind::BadReply},
      {"bad reply line", PeerStep::Say("250 ok\r\nnonsense\r\n"), NetErrorKind::BadReply},
      {"bad first line", PeerStep::Say("OK\r\n"), NetErrorKind::BadReply},
      {"continuation with another code", PeerStep::Say("250-a\r\n251 b\r\n"), NetErrorKind::BadReply},
      {"line over 4 KiB", PeerStep::Say("250 " + std::string(5000, 'x') + "\r\n"), NetErrorKind::BadReply},
      {"EOF before LF", PeerStep::SayAndDrop("250 cut"), NetErrorKind::Closed},
      {"dropped", PeerStep::DropIt(), NetErrorKind::Closed},
      {"hang", PeerStep::HangUp(), NetErrorKind::Timeout},
  };
  for (const Case& c : cases) {
    std::vector<PeerStep> steps = {kGreeting, kOk, c.answer};
    ScriptedPeer peer(steps);
    SmtpClient client(kTimeouts, nullptr);
    client.Connect(peer.Host(), peer.Port(), "c.example");
    const auto start = std::chrono::steady_clock::now();
    try {
      const Reply reply = client.Command("MAIL FROM:<a@b>");
      // "250 ok" is a complete reply, so MAIL succeeds here and "nonsense" stays unread. Only the
      // next command takes it as its answer and raises, so this case needs a second command.
      if (c.answer.reply == "250 ok\r\nnonsense\r\n") client.Command("RCPT TO:<c@d>");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ENetError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.name << ": " << e.what();
    }
    if (c.kind == NetErrorKind::Timeout) {
      // Only an upper bound, with two seconds of slack for a slow machine.
      EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeouts.command + std::chrono::seconds(2));
    }
    EXPECT_FALSE(client.Connected()) << c.name;
    client.Disconnect();
    peer.Join();
    // The first test expects the opposite after a refusal: there the reply was readable, and Quit
    // is due.
    for (const std::string& line : peer.Commands()) EXPECT_NE(line, "Quit") << c.name;
  }
}

// Checks the exact bytes between DATA and the closing dot. Each WriteData call stands for whole
// lines: CR LF, a lone CR and a lone LF each end a line, the end of the text ends one more, and a
// dot at the start of a line is doubled.
TEST(SmtpClient, DataWriterStuffsDotsAndEndsEveryLineWithCrLf) {
  struct Case {
    std::vector<std::string> writes;
    std::string wire;  // what the server receives between "DATA" and the end
  };
  // In "\n.\n" the two breaks give three lines: an empty one, "." and another empty one, sent as
  // "\r\n", "..\r\n" and "\r\n". For the same reason "ends\r\n" is followed by an empty line. LF
  // followed by CR counts as two breaks, and in "x." and " .y" no dot starts a line, so none is
  // doubled.
  const Case cases[] = {
      {{"."}, "..\r\n"},
      {{".x"}, "..x\r\n"},
      {{".."}, "...\r\n"},
      {{"a\r\n.\r\nb"}, "a\r\n..\r\nb\r\n"},
      {{"x.", " .y"}, "x.\r\n .y\r\n"},
      {{""}, "\r\n"},
      {{"a\nb\rc\r\nd"}, "a\r\nb\r\nc\r\nd\r\n"},
      {{"a\n\nb\r\rc\n\rd"}, "a\r\n\r\nb\r\n\r\nc\r\n\r\nd\r\n"},
      {{"ends\r\n"}, "ends\r\n\r\n"},
      {{"\n.\n"}, "\r\n..\r\n\r\n"},
      {{"\r\n.\r\n"}, "\r\n..\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The Data step swallows lines up to the lone "." before it answers. The step after it belongs
    // to QUIT.
    ScriptedPeer peer({kGreeting, kOk, PeerStep::Say("354 go\r\n"), PeerStep::Data("250 queued\r\n"),
                       PeerStep::Say("221 bye\r\n")});
    SmtpClient client(kTimeouts, nullptr);
    client.Connect(peer.Host(), peer.Port(), "c.example");
    ASSERT_EQ(client.Command("DATA", TimeoutKind::Data).Code(), 354);
    for (const std::string& text : c.writes) client.WriteData(text);
    EXPECT_EQ(client.EndData().First(), "250 queued");
    EXPECT_EQ(client.Quit().Code(), 221);
    client.Disconnect();
    peer.Join();
    const std::string& got = peer.Received();
    const std::string head = "DATA\r\n";
    const std::size_t from = got.find(head);
    // Without this check a missing DATA would make the offset below npos + 6, which wraps to 5,
    // and the comparison would run on unrelated bytes.
    ASSERT_NE(from, std::string::npos);
    // The comparison runs to the end of what was received, so a stray byte after the closing dot
    // fails too. That includes a second farewell from Disconnect.
    EXPECT_EQ(got.substr(from + head.size()), c.wire + ".\r\nQUIT\r\n") << c.writes.front();
  }
}

// Sends about 935,000 bytes in 20,000 small writes, so that bytes lost, doubled or reordered
// wherever the client passes them on would show.
TEST(SmtpClient, ALargeMailGoesOutInBlocksAndArrivesWhole) {
  std::string expected;
  ScriptedPeer peer({kGreeting, kOk, PeerStep::Say("354 go\r\n"), PeerStep::Data("250 queued\r\n")});
  SmtpClient client(kTimeouts, nullptr);
  client.Connect(peer.Host(), peer.Port(), "c.example");
  client.Command("DATA", TimeoutKind::Data);
  for (int i = 0; i < 20000; ++i) {
    const std::string line = (i % 7 == 0 ? "." : "") + std::string(i % 90, 'a' + i % 26);
    client.WriteData(line);
    expected += (line.starts_with(".") ? "." : "") + line + "\r\n";
  }
  EXPECT_EQ(client.EndData().Code(), 250);
  client.Disconnect();
  peer.Join();
  const std::string& got = peer.Received();
  const std::size_t from = got.find("DATA\r\n") + 6;
  EXPECT_EQ(got.substr(from, expected.size()), expected);
  // Here Disconnect says the farewell, spelled "Quit". A call to Quit() sends "QUIT", and several
  // tests tell the two apart by this spelling.
  EXPECT_EQ(got.substr(from + expected.size()), ".\r\nQuit\r\n");
}

// A server that ends lines at bare LF must see exactly the lines the client
// meant: no text given to a command or to the data can start a command of its own.
TEST(SmtpClient, NoCommandCanBeSmuggledThroughContent) {
  // The script has no steps for the four refused commands. If one of them reached the peer, it
  // would use up an answer and the codes checked below would no longer match.
  ScriptedPeer peer({kGreeting, kOk, PeerStep::Say("250 from\r\n"), PeerStep::Say("354 go\r\n"),
                     PeerStep::Data("250 queued\r\n"), PeerStep::Say("221 bye\r\n")});
  SmtpClient client(kTimeouts, nullptr);
  client.Connect(peer.Host(), peer.Port(), "c.example");
  // The last text is given with its length of 9, as the constructor would otherwise stop at the
  // NUL and leave a harmless "NOOP".
  for (const std::string& smuggle : {std::string("RCPT TO:<a@b>\nRCPT TO:<evil@x>"),
                                     std::string("RCPT TO:<a@b>\r\nDATA"), std::string("MAIL FROM:<a>\rRSET"),
                                     std::string("NOOP\0RSET", 9)}) {
    // The refusal must leave the session usable: the MAIL command after the loop runs on the same
    // connection.
    EXPECT_THROW(client.Command(smuggle), ERefusedCommand);
  }
  EXPECT_EQ(client.Command("MAIL FROM:<a@b>").Code(), 250);
  ASSERT_EQ(client.Command("DATA", TimeoutKind::Data).Code(), 354);
  // Mixes the three kinds of line break around lone dots and command words. A dot that went out
  // undoubled would end the mail, and the peer would take the words behind it as commands.
  client.WriteData("Subject: hi\n\nbody\n.\nMAIL FROM:<evil@x>\r\nRCPT TO:<evil@y>\rDATA\n.\r\nQUIT");
  // Splits into ".", "", ".", "" and ".", the last of them right before the real end of the data.
  // The peer must see "..", "", "..", "" and "..", and only then the client's own ".".
  client.WriteData(".\n\r.\r\r\n.");
  EXPECT_EQ(client.EndData().Code(), 250);
  EXPECT_EQ(client.Quit().Code(), 221);
  client.Disconnect();
  peer.Join();
  const Lines expected = {
      "ehlo c.example\r", "MAIL FROM:<a@b>\r", "DATA\r", "Subject: hi\r", "\r", "body\r", "..\r",
      "MAIL FROM:<evil@x>\r", "RCPT TO:<evil@y>\r", "DATA\r", "..\r", "QUIT\r", "..\r", "\r", "..\r", "\r",
      "..\r", ".\r", "QUIT\r"};
  // Lines() keeps the CR that Commands() would strip, so the line ends are compared as well.
  EXPECT_EQ(peer.Lines(), expected);
  // No bare CR or LF anywhere on the wire.
  const std::string& wire = peer.Received();
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\n') {
      ASSERT_TRUE(i > 0 && wire[i - 1] == '\r') << i;
    }
    if (wire[i] == '\r') {
      ASSERT_TRUE(i + 1 < wire.size() && wire[i + 1] == '\n') << i;
    }
  }
}

// The name is checked only after the connection is open and the greeting read, so the peer sees a
// session with nothing in it but the farewell. That Quit is answered by the second step.
TEST(SmtpClient, AnEhloNameWithALineBreakIsRefusedBeforeItIsSent) {
  ScriptedPeer peer({kGreeting, kOk});
  SmtpClient client(kTimeouts, nullptr);
  EXPECT_THROW(client.Connect(peer.Host(), peer.Port(), "x.example\r\nRSET"), ERefusedCommand);
  EXPECT_FALSE(client.Connected());
  // Without a Disconnect before it, Join relies on the failed Connect having closed the connection
  // itself.
  peer.Join();
  EXPECT_EQ(peer.Commands(), (Lines{"Quit"}));
}

// Drives the session into a given state, then disconnects twice and counts the farewells. Between
// an accepted DATA and the closing dot, a Quit would only be read as mail text, and a "." would
// deliver half a mail.
TEST(SmtpClient, DisconnectSaysQuitOnlyWhenItIsStillDue) {
  struct Case {
    const char* name;
    void (*drive)(SmtpClient&);
    bool quitExpected;
  };
  const Case cases[] = {
      {"after the session opened", [](SmtpClient&) {}, true},
      {"after QUIT was sent", [](SmtpClient& c) { c.Quit(); }, false},
      {"inside the mail data", [](SmtpClient& c) { c.Command("DATA"); c.WriteData("half a mail"); }, false},
      {"after DATA was accepted", [](SmtpClient& c) { c.Command("DATA"); }, false},
      {"after the mail ended", [](SmtpClient& c) { c.Command("DATA"); c.WriteData("x"); c.EndData(); }, true},
      {"twice", [](SmtpClient& c) { c.Disconnect(); }, true},
  };
  for (const Case& c : cases) {
    // The third step answers whatever follows EHLO. In the cases without DATA the farewell
    // therefore gets "354 go", which does not matter here, as only the lines sent are counted.
    ScriptedPeer peer({kGreeting, kOk, PeerStep::Say("354 go\r\n"), PeerStep::Data("250 queued\r\n")}, AF_INET,
                      "221 bye\r\n");
    SmtpClient client(kTimeouts, nullptr);
    client.Connect(peer.Host(), peer.Port(), "c.example");
    c.drive(client);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    client.Disconnect();
    peer.Join();
    int quits = 0;
    // The exact spelling counts just the farewell of Disconnect; the "QUIT" sent by Quit() is not
    // included.
    for (const std::string& line : peer.Commands()) quits += line == "Quit";
    EXPECT_EQ(quits, c.quitExpected ? 1 : 0) << c.name;
    // A mail left unfinished never gets its ending ".".
    if (!c.quitExpected && std::string(c.name) != "after QUIT was sent") {
      for (const std::string& line : peer.Commands()) EXPECT_NE(line, ".") << c.name;
    }
  }
}

// Runs one full session and compares the whole trace. Each line of a multi-line reply is an entry
// of its own, and mail data is traced as sent, so ".l2" shows up with its dot doubled.
TEST(SmtpClient, TracerSeesEveryLineInOrder) {
  ScriptedPeer peer({PeerStep::Say("220-a\r\n220 b\r\n"), kOk, PeerStep::Say("334 x\r\n"),
                     PeerStep::Say("334 y\r\n"), PeerStep::Say("235 ok\r\n"), PeerStep::Say("354 go\r\n"),
                     PeerStep::Data("250 queued\r\n"), PeerStep::Say("221 bye\r\n")});
  Recorder trace;
  SmtpClient client(kTimeouts, trace.tracer());
  client.Connect(peer.Host(), peer.Port(), "c.example");
  client.AuthLogin("u", "p");
  client.Command("DATA");
  client.WriteData("l1\n.l2");
  client.EndData();
  client.Quit();
  // Must add no entry: QUIT has been sent, so "221 bye" stays the last line of the trace.
  client.Disconnect();
  peer.Join();
  using D = TraceDirection;
  const std::vector<std::tuple<D, std::string, bool>> expected = {
      {D::Received, "220-a", false}, {D::Received, "220 b", false}, {D::Sent, "ehlo c.example", false},
      {D::Received, "250 OK", false}, {D::Sent, "auth LOGIN", false}, {D::Received, "334 x", false},
      {D::Sent, "****", true},        {D::Received, "334 y", false},  {D::Sent, "****", true},
      {D::Received, "235 ok", false}, {D::Sent, "DATA", false},       {D::Received, "354 go", false},
      {D::Sent, "l1", false},         {D::Sent, "..l2", false},       {D::Sent, ".", false},
      {D::Received, "250 queued", false}, {D::Sent, "QUIT", false},   {D::Received, "221 bye", false}};
  // Asserted because the loop indexes the entries by the expected count and would run past a
  // shorter trace.
  ASSERT_EQ(trace.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(trace.entries[i].direction, std::get<0>(expected[i])) << i;
    EXPECT_EQ(trace.entries[i].line, std::get<1>(expected[i])) << i;
    EXPECT_EQ(trace.entries[i].secret, std::get<2>(expected[i])) << i;
  }
}

}  // namespace
}  // namespace parvane::net
