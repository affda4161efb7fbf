// The SMTP client judged by an independent server: aiosmtpd (run with Debian's
// Python) requires AUTH LOGIN and stores the message it received. What it
// stores, after its own dot-unstuffing, must be the text we wrote, byte for
// byte, with every line ended by CR LF.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/net/errors.h"
#include "platform/net/smtpclient.h"
#include "platform/os/process.h"

namespace parvane::net {
namespace {

namespace fs = std::filesystem;

// Absolute, so that another python3 earlier in PATH, which may lack aiosmtpd, is not picked up.
constexpr const char* kPython = "/usr/bin/python3";

// Serves one port until stopped or 60 s passed; writes the port into
// <dir>/port and each message into <dir>/mail<n>, its envelope into <dir>/env<n>.
constexpr const char* kServer = R"PY(
import asyncio, logging, os, sys, warnings
warnings.simplefilter('ignore')  # AUTH without TLS is what this loopback test wants
logging.getLogger('mail.log').setLevel(logging.ERROR)
from aiosmtpd.smtp import SMTP, AuthResult
out = sys.argv[1]
count = 0
class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        with open(os.path.join(out, 'env%d' % count), 'w') as f:
            f.write('%s|%s|%s' % (envelope.mail_from, ','.join(envelope.rcpt_tos), session.authenticated))
        with open(os.path.join(out, 'mail%d.tmp' % count), 'wb') as f:
            f.write(envelope.original_content)
        os.rename(os.path.join(out, 'mail%d.tmp' % count), os.path.join(out, 'mail%d' % count))
        return '250 2.0.0 stored'
def authenticator(server, session, envelope, mechanism, data):
    return AuthResult(success=(mechanism == 'LOGIN' and data.login == b'carol@example.jp'
                               and data.password == b'pa ss:w\xc3\xb6rd'),
                      handled=False)  # not handled: the server answers 535 itself
async def main():
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(
        lambda: SMTP(Handler(), authenticator=authenticator, auth_required=True,
                     auth_require_tls=False, hostname='judge.test'),
        '127.0.0.1', 0)
    with open(os.path.join(out, 'port.tmp'), 'w') as f:
        f.write(str(srv.sockets[0].getsockname()[1]))
    os.rename(os.path.join(out, 'port.tmp'), os.path.join(out, 'port'))
    await asyncio.sleep(60)
asyncio.run(main())
)PY";

// A missing file reads as an empty string, not as an error, so a mail that was never stored fails
// the comparison in the test. Binary mode keeps CR and LF as they are.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own server process and directory. GoogleTest runs TearDown even when SetUp
// skips or fails half-way, so pid_ and dir_ keep their initial values until there is something to
// stop or remove.
class AiosmtpdJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    // value_or(1) counts an interpreter that could not be run as a missing module: both cases skip
    // the test instead of failing it.
    if (access(kPython, X_OK) != 0 ||
        os::runAndWait({kPython, {"-c", "import aiosmtpd"}}).value_or(1) != 0) {
      GTEST_SKIP() << "Debian's python3 with aiosmtpd is not installed";
    }
    // mkdtemp writes the unique name over the six X in place, so it needs a modifiable string.
    std::string pattern = ::testing::TempDir() + "parvane-net-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // Python opens it.
    std::ofstream(dir_ / "server.py") << kServer;
    const auto pid = os::startDetached({kPython, {(dir_ / "server.py").string(), dir_.string()}});
    ASSERT_TRUE(pid.has_value());
    pid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The server writes port.tmp and renames it to port, so once the file exists it holds the
    // whole number and std::stoi below cannot meet a half-written one. The socket is bound by
    // then, so a client can connect at once.
    while (!fs::exists(dir_ / "port") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(dir_ / "port")) << "aiosmtpd did not start";
    port_ = std::stoi(ReadFile(dir_ / "port"));
  }
  void TearDown() override {
    // The check matters: kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
  int pid_ = 0;
  int port_ = 0;
};

TEST_F(AiosmtpdJudge, AuthLoginAndDataArriveByteForByte) {
  // CP932 Japanese, dot lines, bare LF and bare CR, a "From " line, a long line.
  const std::string text =
      "From: <carol@example.jp>\r\nTo: <dave@example.jp>\r\nSubject: test\r\n"
      "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n"
      "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\r\n"  // Japanese body text in CP932
      ".\r\n.x\r\n..\r\n.\n"
      "bare LF\nbare CR\rFrom x\r\n" + std::string(900, 'w') + "\r\n \r\nlast line";
  // Only line ends differ from the input: the LF after the fourth dot line, the bare LF and the
  // bare CR each become CR LF, and the last line gains one. The dot lines are equal because the
  // server removes the dots added for transport.
  const std::string expected =
      "From: <carol@example.jp>\r\nTo: <dave@example.jp>\r\nSubject: test\r\n"
      "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n"
      "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6\r\n"
      ".\r\n.x\r\n..\r\n.\r\n"
      "bare LF\r\nbare CR\r\nFrom x\r\n" + std::string(900, 'w') + "\r\n \r\nlast line\r\n";

  SmtpClient client(NetTimeouts::FromEnvironment(), nullptr);
  // The second round uses the same client object after Quit and Disconnect, so state left over
  // from the first session would show.
  for (int mail = 1; mail <= 2; ++mail) {
    client.Connect("127.0.0.1", port_);
    // Without AUTH the server refuses the transaction.
    if (mail == 1) { EXPECT_EQ(client.Command("MAIL FROM:<carol@example.jp>").Class(), 5); }
    client.AuthLogin("carol@example.jp", "pa ss:w\xc3\xb6rd");
    EXPECT_EQ(client.Command("RSET ").Code(), 250);
    EXPECT_EQ(client.Command("MAIL FROM:<carol@example.jp>").Code(), 250);
    EXPECT_EQ(client.Command("RCPT TO:<dave@example.jp>").Code(), 250);
    EXPECT_EQ(client.Command("DATA", TimeoutKind::Data).Code(), 354);
    // Written in pieces, as the engine does: header lines, the empty line, the body.
    const std::size_t blank = text.find("\r\n\r\n");
    // Neither CR LF at the split is passed on, yet both are expected in the stored text. So each
    // WriteData call has to end its piece with a line end: the first finishes the Subject and
    // Content-Type block, the empty one makes the blank line.
    client.WriteData(std::string_view(text).substr(0, blank));
    client.WriteData("");
    client.WriteData(std::string_view(text).substr(blank + 4));
    const Reply end = client.EndData();
    EXPECT_EQ(end.First(), "250 2.0.0 stored");
    EXPECT_EQ(client.Quit().Code(), 221);
    client.Disconnect();
  }
  for (int mail = 1; mail <= 2; ++mail) {
    const std::string n = std::to_string(mail);
    // No waiting is needed: the server renames the finished mail file before it answers 250, and
    // EndData has already returned that answer. The final True in the envelope is Python's
    // spelling of session.authenticated.
    const std::string stored = ReadFile(dir_ / ("mail" + n));
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(ReadFile(dir_ / ("env" + n)), "carol@example.jp|dave@example.jp|True");
  }
}

TEST_F(AiosmtpdJudge, AWrongPasswordIsRefusedWithoutShowingIt) {
  SmtpClient client(NetTimeouts::FromEnvironment(), nullptr);
  client.Connect("127.0.0.1", port_);
  try {
    client.AuthLogin("carol@example.jp", "wrong-pw");
    FAIL() << "authenticated with a wrong password";
  } catch (const EReplyError& e) {
    // The authenticator returns handled=False, so the 535 comes from aiosmtpd itself.
    EXPECT_EQ(e.GetReply().Code(), 535);
    EXPECT_EQ(e.message().find("wrong-pw"), std::string::npos);
  }
  // The test never calls Disconnect: the failed log-in alone must leave the client disconnected.
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace parvane::net
