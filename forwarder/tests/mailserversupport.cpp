/*
 * Runs dovecot and an aiosmtpd script as child processes for the tests and stops them again. Each
 * constructor fills a scratch folder, spawns its server with the output going to a log, and polls
 * every 20 ms until the server is ready; an early exit or 15 seconds without success raises an
 * exception that carries the log. Ready means an accepted TCP connection for dovecot and a "port"
 * file for aiosmtpd. The pid is the state that matters: -1 stands for no child, so the destructor
 * may call Stop again after a test did. Results come back through files in the folder, not through
 * the processes.
 */
#include "tests/mailserversupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace parvane::forwarder::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both programs are given by absolute path, because posix_spawn takes the path as it is and does
// not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr auto kStartBound = std::chrono::seconds(15);

// Starts program with its output going to logFile; the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error becomes a copy of descriptor 1, so this action must come after the one that
  // opens the log there; actions run in the order they were added.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The array points into argv's strings, which outlive the call, and posix_spawn finds its end by
  // this null pointer.
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, and pid means nothing when that is not 0.
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Asks without waiting: WNOHANG makes waitpid return 0 while the child runs. True means the child
// has just been reaped, so the caller must forget the pid, which the system may give to another
// process.
bool Exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM, then SIGKILL after 5 s; always reaps.
void Terminate(pid_t& pid) {
  // kill treats 0 and negative numbers as process groups, and -1 as every process it may signal,
  // so the "no child" value must not get past here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (Exited(pid)) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait may block without a bound.
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// For files that may not be there yet, such as a log before the server's first line: a failed read
// counts as empty text, so an error message can still be put together.
std::string Quiet(const std::string& path) {
  try {
    return ReadFile(path);
  } catch (...) {
    return {};
  }
}

// Reads prefix1, prefix2 and so on up to the first number without a file: with mail1, mail2 and
// mail4 present it returns two texts. No file with number 1 gives an empty list.
std::vector<std::string> Numbered(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> files;
  for (int n = 1; fs::exists(folder + "/" + prefix + std::to_string(n)); ++n) {
    files.push_back(ReadFile(folder + "/" + prefix + std::to_string(n)));
  }
  return files;
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname tells what it chose. Nothing holds the
// port once the socket is closed, so callers should use it at once.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------

bool DovecotPop3::Available() { return ::access(kDovecot, X_OK) == 0; }

DovecotPop3::DovecotPop3(std::string user, std::string password) : user_(std::move(user)) {
  const std::string dir = folder_.Path();
  // dovecot's own users must reach the sockets and files under the folder.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(dir + "/home");
  // The mailbox lies below this folder and is created under the uid given in the userdb, which is
  // not the test's own when root runs it.
  fs::permissions(dir + "/home", fs::perms::all);
  logPath_ = dir + "/dovecot.log";
  port_ = FreeLoopbackPort();

  // Mail is read as an ordinary user: root may not own a mailbox.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  std::string loginUser = "dovenull", internalUser = "dovecot", internalGroup = "dovecot";
  // Root runs dovecot with its usual service accounts and reads mail as nobody, or as 65534 where
  // that account is missing. Anyone else cannot change user, so the services take the test's own
  // account.
  if (uid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    uid = nobody ? nobody->pw_uid : 65534;
    gid = nobody ? nobody->pw_gid : 65534;
  } else {
    const passwd* me = ::getpwuid(uid);
    loginUser = internalUser = me ? me->pw_name : "nobody";
    // An ordinary user cannot hand sockets to dovecot's own group.
    const group* own = ::getgrgid(gid);
    internalGroup = own ? own->gr_name : "nogroup";
  }
  // With user "taro" and password "pw" the line reads "taro:{PLAIN}pw"; the colon separates the
  // fields, so a user name must not contain one.
  WriteFile(dir + "/users", user_ + ":{PLAIN}" + password + "\n");
  const std::string config =
      "base_dir = " + dir + "/run\n"
      "state_dir = " + dir + "/state\n"
      "log_path = " + logPath_ + "\n"
      "info_log_path = " + logPath_ + "\n"
      "protocols = pop3\n"
      "listen = 127.0.0.1\n"
      "ssl = no\n"
      "disable_plaintext_auth = no\n"
      "auth_mechanisms = plain login\n"
      "auth_failure_delay = 0\n"
      "first_valid_uid = 1\n"
      "default_login_user = " + loginUser + "\n"
      "default_internal_user = " + internalUser + "\n"
      "default_internal_group = " + internalGroup + "\n"
      "mail_location = maildir:" + dir + "/home/%u/Maildir\n"
      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir + "/users\n}\n"
      "userdb {\n  driver = static\n  args = uid=" + std::to_string(uid) + " gid=" + std::to_string(gid) +
      " home=" + dir + "/home/%u\n}\n"
      // No chroot: an ordinary user cannot enter one.
      "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
      std::to_string(port_) + "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
      "service anvil {\n  chroot =\n}\n"
      "service stats {\n  inet_listener http {\n    port = 0\n  }\n}\n";
  WriteFile(dir + "/dovecot.conf", config);
  // -F keeps dovecot in the foreground, so pid_ stays the master process; a daemon would detach
  // and leave Terminate with the wrong pid.
  pid_ = Spawn({kDovecot, "-F", "-c", dir + "/dovecot.conf"}, dir + "/stdout.log");
  const auto deadline = Clock::now() + kStartBound;
  while (!Accepts(port_)) {
    const bool exited = Exited(pid_);
    if (exited || Clock::now() > deadline) {
      // Exited has already reaped the child, so the pid is cleared and Terminate does nothing. On
      // a timeout Terminate must run here, since a constructor that throws gets no destructor
      // call.
      if (exited) pid_ = -1;
      Terminate(pid_);
      throw std::runtime_error("dovecot did not start: " + Quiet(dir + "/stdout.log") + Quiet(logPath_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

DovecotPop3::~DovecotPop3() { Stop(); }

void DovecotPop3::Stop() { Terminate(pid_); }

int DovecotPop3::Logins() const {
  const std::string log = Quiet(logPath_);
  // The closing ">" belongs to the mark, so log-ins of "taro2" do not count for "taro".
  const std::string mark = "Login: user=<" + user_ + ">";
  int count = 0;
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------

bool AiosmtpdServer::Available() {
  // A python3 alone is not enough: the module must import too, which takes a run of the
  // interpreter.
  return ::access(kPython, X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
}

AiosmtpdServer::AiosmtpdServer(AiosmtpdOptions options) {
  const std::string dir = folder_.Path();
  std::vector<std::string> argv{kPython, std::string(PARVANE_FORWARDER_TEST_DIR) + "/aiosmtpd_peer.py", dir};
  if (!options.user.empty()) {
    argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
  }
  if (!options.popLog.empty()) {
    argv.insert(argv.end(), {"--pop-log", options.popLog, "--pop-user", options.popUser});
  }
  argv.insert(argv.end(), {"--lifetime", std::to_string(options.lifetimeSeconds)});
  pid_ = Spawn(argv, dir + "/stdout.log");
  const auto deadline = Clock::now() + kStartBound;
  // The script reports its port through this file, so unlike dovecot it needs no port picked
  // beforehand.
  while (!fs::exists(dir + "/port")) {
    const bool exited = Exited(pid_);
    if (exited || Clock::now() > deadline) {
      if (exited) pid_ = -1;
      Terminate(pid_);
      throw std::runtime_error("aiosmtpd did not start: " + Quiet(dir + "/stdout.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = std::stoi(ReadFile(dir + "/port"));
}

AiosmtpdServer::~AiosmtpdServer() { Stop(); }

void AiosmtpdServer::Stop() { Terminate(pid_); }

std::vector<std::string> AiosmtpdServer::Messages() const { return Numbered(folder_.Path(), "mail"); }

std::vector<std::string> AiosmtpdServer::Envelopes() const { return Numbered(folder_.Path(), "env"); }

}  // namespace parvane::forwarder::testing
