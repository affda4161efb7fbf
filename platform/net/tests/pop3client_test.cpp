// The POP3 log-in against scripted peers: success, "-ERR" at each step (the
// server's text raised, the password never), malformed status lines, the
// masked PASS line and the farewell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/errors.h"
#include "platform/net/pop3client.h"
#include "scriptedpeer.h"

namespace parvane::net {
namespace {

using testing::PeerStep;
using testing::ScriptedPeer;
using Lines = std::vector<std::string>;

// The "hang" case below waits for the whole command bound, which must be shorter than the 10 s
// after which the scripted peer closes.
const NetTimeouts kTimeouts = NetTimeouts::FromEnvironment();
const std::string kPassword = "t0p s3cret";

TEST(Pop3Client, LogsInOrRaisesTheServersText) {
  struct Case {
    const char* name;
    std::vector<PeerStep> steps;
    Lines commands;
    const char* failure;  // expected in the message; nullptr for success
  };
  // The first step is the greeting, and each later step answers one command. A refusal stops the
  // log-in there: after "-ERR no such user" no PASS is sent, but "Quit" still is, spelled exactly
  // so.
  const Case cases[] = {
      {"accepted", {PeerStep::Say("+OK ready\r\n"), PeerStep::Say("+OK\r\n"), PeerStep::Say("+OK in\r\n")},
       {"USER alice", "PASS " + kPassword, "Quit"}, nullptr},
      {"greeting refused", {PeerStep::Say("-ERR busy\r\n")}, {"Quit"}, "busy"},
      {"user refused", {PeerStep::Say("+OK\r\n"), PeerStep::Say("-ERR no such user\r\n")},
       {"USER alice", "Quit"}, "no such user"},
      {"password refused", {PeerStep::Say("+OK\r\n"), PeerStep::Say("+OK\r\n"), PeerStep::Say("-ERR [AUTH] denied\r\n")},
       {"USER alice", "PASS " + kPassword, "Quit"}, "[AUTH] denied"},
      {"password echoed", {PeerStep::Say("+OK\r\n"), PeerStep::Say("+OK\r\n"),
                           PeerStep::Say("-ERR bad password t0p s3cret\r\n")},
       {"USER alice", "PASS " + kPassword, "Quit"}, "bad password ****"},
      {"bare -ERR", {PeerStep::Say("+OK\r\n"), PeerStep::Say("-ERR\r\n")}, {"USER alice", "Quit"}, "-ERR"},
  };
  for (const Case& c : cases) {
    // The third argument answers lines beyond the script, which here means the "Quit" after
    // success or refusal.
    ScriptedPeer peer(c.steps, AF_INET, "+OK bye\r\n");
    // Declared before the client, so it outlives the callback that refers to it. The lines are
    // stored as copies because a string_view owns nothing.
    std::vector<std::pair<std::string, bool>> traced;
    Pop3Client client(kTimeouts, [&](TraceDirection, std::string_view line, bool secret) {
      traced.emplace_back(std::string(line), secret);
    });
    try {
      client.Connect(peer.Host(), peer.Port(), "alice", kPassword);
      // Reaching this line in a case that names a failure is itself an error, since Connect should
      // have thrown.
      EXPECT_EQ(c.failure, nullptr) << c.name;
      EXPECT_TRUE(client.Connected());
      client.Disconnect();
    } catch (const EReplyError& e) {
      ASSERT_NE(c.failure, nullptr) << c.name << ": " << e.what();
      EXPECT_NE(e.message().find(c.failure), std::string::npos) << e.message();
      // In the "password echoed" case the server repeats the password. Both the message and the
      // reply inside the exception must show "bad password ****" in its place.
      EXPECT_EQ(e.message().find(kPassword), std::string::npos) << e.message();
      EXPECT_EQ(e.GetReply().First().find(kPassword), std::string::npos);
      EXPECT_FALSE(client.Connected());
    }
    // The commands are gathered by the peer's thread without a lock, so they may be read only
    // after it has ended.
    peer.Join();
    EXPECT_EQ(peer.Commands(), c.commands) << c.name;
    for (const auto& [line, secret] : traced) {
      EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
      // The secret flag must be set for the masked PASS line and for no other. A server line in
      // which the password was masked is traced with the flag off.
      EXPECT_EQ(secret, line == "PASS ****") << line;
    }
  }
}

// Once the status cannot be understood or the connection is broken, the client must close without
// sending "Quit". The peer would answer one, so a farewell sent by mistake would appear among its
// commands. "+ok" is refused because the status is case-sensitive.
TEST(Pop3Client, MalformedStatusOrBrokenConnectionRaisesWithoutAFarewell) {
  struct Case {
    const char* name;
    std::vector<PeerStep> steps;
    NetErrorKind kind;
  };
  const Case cases[] = {
      {"not a status", {PeerStep::Say("220 smtp here\r\n")}, NetErrorKind::BadReply},
      {"lower case", {PeerStep::Say("+OK\r\n"), PeerStep::Say("+ok\r\n")}, NetErrorKind::BadReply},
      {"dropped", {PeerStep::Say("+OK\r\n"), PeerStep::DropIt()}, NetErrorKind::Closed},
      {"hang", {PeerStep::Say("+OK\r\n"), PeerStep::HangUp()}, NetErrorKind::Timeout},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.steps, AF_INET, "+OK bye\r\n");
    Pop3Client client(kTimeouts, nullptr);
    try {
      client.Connect(peer.Host(), peer.Port(), "alice", kPassword);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ENetError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.name << ": " << e.what();
    }
    EXPECT_FALSE(client.Connected());
    // Disconnect on a client that is already closed must neither throw nor send a late farewell.
    client.Disconnect();
    peer.Join();
    for (const std::string& line : peer.Commands()) EXPECT_NE(line, "Quit") << c.name;
  }
}

// A line break inside the user or the password would make "DELE 1" a command of its own. The peer
// splits its input at LF, so it would list that command if any of the text got through.
TEST(Pop3Client, RefusesAUserOrPasswordThatWouldEndTheCommand) {
  for (const auto& [user, password] : {std::pair<std::string, std::string>{"alice\r\nDELE 1", "pw"},
                                       {"alice", "pw\nDELE 1"}}) {
    ScriptedPeer peer({PeerStep::Say("+OK\r\n"), PeerStep::Say("+OK\r\n")}, AF_INET, "+OK bye\r\n");
    Pop3Client client(kTimeouts, nullptr);
    try {
      client.Connect(peer.Host(), peer.Port(), user, password);
      ADD_FAILURE() << "accepted";
    } catch (const ERefusedCommand& e) {
      // The message must not quote the refused text, which may be the password.
      EXPECT_EQ(e.message().find("DELE"), std::string::npos);
    }
    client.Disconnect();
    peer.Join();
    for (const std::string& line : peer.Commands()) EXPECT_EQ(line.find("DELE"), std::string::npos);
  }
}

}  // namespace
}  // namespace parvane::net
