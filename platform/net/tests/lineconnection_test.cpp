// The line connection against scripted peers on loopback: connecting (every
// address, both families, closed ports), line framing on a real socket, the
// bounds (4 KiB lines, end of stream, time-outs) and refused commands.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/net/errors.h"
#include "platform/net/lineconnection.h"
#include "platform/net/timeouts.h"
#include "scriptedpeer.h"

namespace parvane::net {
namespace {

using testing::ClosedPort;
using testing::PeerStep;
using testing::ScriptedPeer;
using Clock = std::chrono::steady_clock;

// Read once, before the tests run. The tests with silent peers wait out these bounds, and
// ScriptedPeer ends its session after 10 s, so they need PARVANE_NET_TIMEOUT set to fewer seconds
// than that. With the default of five minutes for a command, the peer would close first and the
// error would not be a time-out.
const NetTimeouts kTimeouts = NetTimeouts::FromEnvironment();

SocketAddress Loopback(int family, int port) { return ResolveAddresses(family == AF_INET6 ? "::1" : "127.0.0.1", port).front(); }

TEST(LineConnection, ExchangesLinesOverIPv4AndIPv6) {
  for (int family : {AF_INET, AF_INET6}) {
    // The peer sends its first step unasked and each later one after reading a line, so "250 b"
    // comes only after "hello". Its missing CR shows that a bare LF also ends a line.
    ScriptedPeer peer({PeerStep::Say("220 a\r\n"), PeerStep::Say("250 b\n")}, family);
    LineConnection connection;
    connection.Connect(peer.Host(), peer.Port(), kTimeouts.connect);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.AddressLiteral(), family == AF_INET6 ? "[IPv6:::1]" : "[127.0.0.1]");
    EXPECT_EQ(connection.ReadLine(kTimeouts.command), "220 a");
    connection.SendLine("hello", kTimeouts.command);
    EXPECT_EQ(connection.ReadLine(kTimeouts.command), "250 b");
    connection.Close();
    EXPECT_FALSE(connection.Connected());
    // Received() reads data that the peer's thread writes without a lock, so the thread must have
    // ended. Closing the connection first lets it end at once instead of at its time bound.
    peer.Join();
    EXPECT_EQ(peer.Received(), "hello\r\n");
  }
}

TEST(LineConnection, ConnectFailsOnAClosedPortAndTriesEveryAddress) {
  LineConnection connection;
  EXPECT_THROW(connection.Connect("127.0.0.1", ClosedPort(), kTimeouts.connect), EConnectError);
  EXPECT_FALSE(connection.Connected());
  // Ports outside 1 to 65535 must give the same exception type as a refused connection, so callers
  // need only one handler.
  for (int port : {0, -1, 65536}) EXPECT_THROW(connection.Connect("127.0.0.1", port, kTimeouts.connect), EConnectError);
  // The top-level name "invalid" is reserved and never resolves, so this tests a failed look-up.
  EXPECT_THROW(connection.Connect("no-such-host.invalid", 25, kTimeouts.connect), EConnectError);

  // The first address refuses (IPv6, closed), the second (IPv4) answers.
  ScriptedPeer peer({PeerStep::Say("220 second\r\n")});
  connection.Connect({Loopback(AF_INET6, ClosedPort(AF_INET6)), Loopback(AF_INET, peer.Port())},
                     kTimeouts.connect);
  EXPECT_EQ(connection.ReadLine(kTimeouts.command), "220 second");

  // Every address refuses: the message names each one.
  try {
    connection.Connect({Loopback(AF_INET6, ClosedPort(AF_INET6)), Loopback(AF_INET, ClosedPort())},
                       kTimeouts.connect);
    FAIL() << "connected to closed ports";
  } catch (const EConnectError& e) {
    EXPECT_NE(e.message().find("[::1]:"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find("127.0.0.1:"), std::string::npos) << e.message();
  }
}

// A listener whose accept queue is full: further connection attempts hang,
// as they do towards a host that drops packets.
class FullListener {
 public:
  // The handshake is completed by the kernel without an accept call. With a backlog of 0 Linux
  // still queues one connection, and filler_ takes that place. Port 0 in the zeroed address lets
  // the kernel choose a free port, which getsockname then reads back. Both sockets must stay open
  // for as long as the queue is to remain full.
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), length);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&a), length);
  }
  ~FullListener() {
    close(filler_);
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1, port_ = 0;
};

TEST(LineConnection, AConnectThatHangsTimesOutAndTheNextAddressIsTried) {
  FullListener full;
  LineConnection connection;
  auto start = Clock::now();
  try {
    connection.Connect("127.0.0.1", full.Port(), kTimeouts.connect);
    // Some network stacks complete the connection in spite of the full queue. Nothing can be
    // learned about time-outs there, so the test is skipped.
    GTEST_SKIP() << "this network stack accepts past a full queue";
  } catch (const EConnectError& e) {
    EXPECT_NE(e.message().find("timed out"), std::string::npos) << e.message();
  }
  // The 50 ms allow for rounding in the wait, the 2 s for a busy machine.
  EXPECT_GE(Clock::now() - start, kTimeouts.connect - std::chrono::milliseconds(50));
  EXPECT_LT(Clock::now() - start, kTimeouts.connect + std::chrono::seconds(2));

  ScriptedPeer peer({PeerStep::Say("220 second\r\n")});
  start = Clock::now();
  connection.Connect({Loopback(AF_INET, full.Port()), Loopback(AF_INET, peer.Port())}, kTimeouts.connect);
  EXPECT_EQ(connection.ReadLine(kTimeouts.command), "220 second");
  // The hanging address may use up one whole connect bound, and the second then answers at once.
  // With a bound of 2 s the total must stay below 4 s.
  EXPECT_LT(Clock::now() - start, 2 * kTimeouts.connect);
  connection.Close();
}

TEST(LineConnection, SocketsAreClosedOnExec) {
  ScriptedPeer peer({PeerStep::Say("220 x\r\n")});
  LineConnection connection;
  connection.Connect(peer.Host(), peer.Port(), kTimeouts.connect);
  // The scripted peer runs in this process, so its listening and accepted sockets are in the list
  // too and must carry the flag as well.
  int sockets = 0;
  DIR* dir = opendir("/proc/self/fd");
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    // Names that start with a dot are skipped because atoi would turn them into 0, a real
    // descriptor. The descriptor of the directory listing itself is skipped as well, as is
    // whatever is not a socket.
    if (entry->d_name[0] == '.' || fd == dirfd(dir) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    ++sockets;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket fd " << fd;
  }
  closedir(dir);
  // Without this check the test would also pass if the loop had found no socket at all.
  EXPECT_GE(sockets, 1);
}

TEST(LineConnection, ReadFailuresCloseTheConnection) {
  struct Case {
    const char* name;
    std::vector<PeerStep> steps;
    NetErrorKind kind;
  };
  // With "220 " in front the line has 4101 bytes, 5 more than the 4096 allowed.
  const std::string over(4097, 'x');
  const Case cases[] = {
      {"line over 4 KiB", {PeerStep::Say("220 " + over + "\r\n")}, NetErrorKind::BadReply},
      {"endless line", {PeerStep::Say(std::string(20000, 'y'))}, NetErrorKind::BadReply},
      {"EOF before LF", {PeerStep::Say("220 half"), PeerStep::DropIt()}, NetErrorKind::Closed},
      {"EOF", {PeerStep::DropIt()}, NetErrorKind::Closed},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.steps);
    LineConnection connection;
    connection.Connect(peer.Host(), peer.Port(), kTimeouts.connect);
    // A peer reads one line before its second step, so a drop placed there needs a line from the
    // client. The cases with a single step act as soon as the connection is accepted.
    if (c.steps.size() > 1) connection.SendLine("go", kTimeouts.command);  // lets the peer drop
    try {
      connection.ReadLine(kTimeouts.command);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ENetError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.name << ": " << e.what();
    }
    EXPECT_FALSE(connection.Connected()) << c.name;
    // A later read must report the closed connection, not repeat the first error or wait for the
    // time-out.
    EXPECT_THROW(connection.ReadLine(kTimeouts.command), EClosedError) << c.name;
  }
}

TEST(LineConnection, ASilentPeerTimesOutWithinTheBound) {
  ScriptedPeer peer({PeerStep::HangUp()});
  LineConnection connection;
  connection.Connect(peer.Host(), peer.Port(), kTimeouts.connect);
  const auto start = Clock::now();
  EXPECT_THROW(connection.ReadLine(kTimeouts.command), ETimeoutError);
  const auto took = Clock::now() - start;
  // The lower limit shows that the error is a real time-out and not an early failure.
  EXPECT_GE(took, kTimeouts.command - std::chrono::milliseconds(50));
  EXPECT_LT(took, kTimeouts.command + std::chrono::seconds(2));
  EXPECT_FALSE(connection.Connected());
}

TEST(LineConnection, RefusesCommandsWithLineBreaksOrNulAndSendsNothing) {
  ScriptedPeer peer({PeerStep::Say("220 x\r\n"), PeerStep::Say("250 y\r\n")});
  LineConnection connection;
  connection.Connect(peer.Host(), peer.Port(), kTimeouts.connect);
  // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
  // end after "a".
  const std::string refused[] = {"RCPT TO:<a>\r\nDATA", "a\nb", "a\rb", std::string("a\0b", 3), "\n", "x\r"};
  for (const std::string& text : refused) {
    EXPECT_THROW(connection.SendLine(text, kTimeouts.command), ERefusedCommand);
    EXPECT_TRUE(connection.Connected());
  }
  // The refused texts leave the connection usable. That NOOP is all the peer receives proves that
  // no part of them was sent, not even the piece before the line break.
  connection.SendLine("NOOP", kTimeouts.command);
  connection.Close();
  peer.Join();
  EXPECT_EQ(peer.Received(), "NOOP\r\n");
}

}  // namespace
}  // namespace parvane::net
