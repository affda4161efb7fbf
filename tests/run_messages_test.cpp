// The mistakes a person makes when setting PARVANEMAIN up, each made once, with
// PARVANEMAIN as its own process and no display (as from cron), with no locale
// and with a UTF-8 one: the exit status, the one line on stderr that names the
// cause and what to do, and the entry in the trace log, which is written even
// with [DEBUG] LOG=0.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/notesapi/fixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "settings/settingsfile.h"
#include "tests/e2e/childprocess.h"
#include "tests/smtppeersupport.h"

namespace {

namespace fs = std::filesystem;
using parvane::e2e::Child;
using parvane::forwarder::testing::SmtpFault;
using parvane::forwarder::testing::SmtpStep;
using parvane::forwarder::testing::SmtpTestPeer;

// Reads in binary mode, so the bytes come back unchanged for the CP932 decoding done on the trace
// logs. A file that cannot be opened gives an empty string instead of an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port on the loopback that nobody listens on.
int ClosedPort() {
  // The port in the zeroed address stays 0, so bind lets the kernel pick a free one and
  // getsockname reads back which. listen is not called, and the socket is closed before the number
  // is returned, so a later connection to that port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this as the size of the buffer and overwrites it with the size of the
  // address, so it must be set beforehand.
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The kernel stores the port in network byte order; callers want the host's order to print it in
  // settings and messages.
  return ntohs(address.sin_port);
}

// Whether one line of the text matches: "*" in the expectation stands for
// any text (the system's own words for a refused connection, say).
bool HasLine(const std::string& text, const std::string& expected) {
  // The first "*" is the wildcard. A further one would land in the tail and be compared as an
  // ordinary character.
  const std::size_t star = expected.find('*');
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Without a wildcard the whole line must be equal, so extra words before or after the expected
    // text count as a mismatch.
    if (star == std::string::npos) {
      if (line == expected) return true;
      continue;
    }
    const std::string head = expected.substr(0, star);
    const std::string tail = expected.substr(star + 1);
    // The length check stops head and tail from sharing characters: with "ab*ba", the line "aba"
    // starts with "ab" and ends with "ba", but its 3 characters are fewer than the 4 needed. A "*"
    // may stand for nothing, so "abba" matches.
    if (line.size() >= head.size() + tail.size() && line.starts_with(head) && line.ends_with(tail)) return true;
  }
  return false;
}

// One row of the table in EachMistakeIsToldOnStderrAndLogged. The row's function receives working
// settings and arguments by reference and spoils them, so it must run before the settings are
// written and the process is started.
struct Mistake {
  const char* what;
  // Expected exit status: in this table 2 goes with the two "nothing to do" rows and 1 with the
  // runs that fail to start or stop at a step.
  int status;
  // The root of the test; sets up the mistake in the settings and files and
  // returns the expected stderr line and the trace-log entry's text.
  std::function<std::pair<std::string, std::string>(const std::string& root,
                                                   parvane::settings::ParvaneSettings& settings,
                                                   std::vector<std::string>& arguments, bool& noIni)>
      make;
};

// Gives each test its own temporary root holding a Notes data folder with one user, an address
// book and one mail. The program folder is left to the tests, because its state is part of what
// they check.
class RunMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("messages");
    // The store folder is the valid MAILBOXPATH that a row starts from; tmp becomes the TMPDIR of
    // the started process.
    fs::create_directories(root_ + "/store");
    fs::create_directories(root_ + "/tmp");
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(u"CN=Taro Yamada/O=Acme");
    // The ini entry names the address book database created on the next line, so the two names
    // must agree.
    data_->setIni("NAMES", "names.nsf");
    data_->createDatabase("names.nsf", u"Personal Address Book\n\nAddress Book");
    // The same path is given as MailDbPath2 in the settings below; changing one means changing the
    // other.
    auto mail = data_->createDatabase("mail/taro.nsf", u"Taro");
    parvane::notesapi::fixture::Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"Lunch";
    m.body = {u"Noon."};
    mail.addMail(m);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
  // A member because the log-in row asks it for its port while building the settings; it therefore
  // has to exist before that row's function is called.
  std::unique_ptr<SmtpTestPeer> peer_;  // refuses the AUTH LOGIN password
};

TEST_F(RunMessages, EachMistakeIsToldOnStderrAndLogged) {
  // Ends the stderr line of both notes.ini rows. The log is expected to hold the message without
  // this advice, so the rows return the two texts separately.
  const std::string notesIni = "; give the path of your Notes data folder's notes.ini as the argument "
                               "(PARVANEMAIN /path/to/notes.ini), or set NOTES_INI";
  const std::string noOutput = "; set MAILBOX=1 and MAILBOXPATH (a storage folder), or SMTP=1 and SMTPHOST, in its "
                               "[設定] section (PARVANECONFIG writes them)";
  // The functions capture by reference and run later in the loop, when peer_ points to that run's
  // server. Paths under root, such as /prog, /forwarded and /folder, must match the ones the loop
  // clears and creates.
  const std::vector<Mistake> mistakes = {
      {"notes.ini that does not exist", 1,
       [&](const std::string& root, auto&, auto& arguments, bool&) {
         // Replaces the whole list, dropping the valid ini path. The program's own path is put in
         // front afterwards.
         arguments = {root + "/nowhere/notes.ini"};
         const std::string message =
             "Initialization error: notes.ini was not found: " + root + "/nowhere/notes.ini (No such file or directory)";
         return std::make_pair("PARVANEMAIN: Notes did not start: " + message + notesIni, message);
       }},
      {"notes.ini that does not open", 1,
       [&](const std::string& root, auto&, auto& arguments, bool&) {
         // A folder that bears the name notes.ini exists as a path but cannot be read as a file,
         // which separates this row from the one above.
         fs::create_directories(root + "/folder/notes.ini");
         arguments = {root + "/folder/notes.ini"};
         const std::string message =
             "Initialization error: notes.ini was not found: " + root + "/folder/notes.ini (it is a folder)";
         return std::make_pair("PARVANEMAIN: Notes did not start: " + message + notesIni, message);
       }},
      {"storage folder that does not exist", 1,
       [&](const std::string& root, auto& s, auto&, bool&) {
         // The loop removes this path before each run and nothing here creates it. The expected
         // log text stops at "PV~" because the log is searched for a fragment, so the rest of the
         // file name does not matter.
         s.MailBoxPath = root + "/forwarded";
         return std::make_pair("PARVANEMAIN: the run stopped at step 0490: the storage folder " + root +
                                   "/forwarded does not exist (MAILBOXPATH in PARVANE.ini); create it (mkdir -p " +
                                   root + "/forwarded) or set MAILBOXPATH to an existing folder",
                               std::string("STEP=0490, 保管用ファイルの作成に失敗しました(") + root + "/forwarded/PV~");
       }},
      {"storage folder that is a file", 1,
       [&](const std::string& root, auto& s, auto&, bool&) {
         // The temporary stream closes at the end of the statement, so the file is on disk before
         // the process starts.
         std::ofstream(root + "/forwarded") << "not a folder";
         s.MailBoxPath = root + "/forwarded";
         return std::make_pair("PARVANEMAIN: the run stopped at step 0490: the storage folder " + root +
                                   "/forwarded is not a folder (MAILBOXPATH in PARVANE.ini); set MAILBOXPATH to a "
                                   "folder",
                               std::string("STEP=0490, "));
       }},
      {"SMTP host that does not resolve", 1,
       [&](const std::string&, auto& s, auto&, bool&) {
         // A label longer than 63 characters cannot be put into a DNS query:
         // the resolver refuses it without asking any server.
         const std::string host = std::string(70, 'a') + ".invalid";
         // The starting settings have storage switched on; it is turned off so that SMTP is the
         // one output and its failure decides the result.
         s.MailBox = false;
         s.Smtp = true;
         s.SmtpHost = host;
         s.SmtpPort = "25";
         return std::make_pair("PARVANEMAIN: the run stopped at step 0458: the SMTP server " + host +
                                   ":25 cannot be used: Host not found: " + host +
                                   " (*); check SMTPHOST and SMTPPORT in PARVANE.ini and that the server runs and "
                                   "can be reached",
                               "STEP=0458, Host not found: " + host);
       }},
      {"SMTP server that refuses the connection", 1,
       [&](const std::string&, auto& s, auto&, bool&) {
         s.MailBox = false;
         s.Smtp = true;
         s.SmtpHost = "127.0.0.1";
         // The port differs from run to run, so the expected line is built from s.SmtpPort instead
         // of a fixed number.
         s.SmtpPort = std::to_string(ClosedPort());
         return std::make_pair("PARVANEMAIN: the run stopped at step 0458: the SMTP server 127.0.0.1:" + s.SmtpPort +
                                   " cannot be used: Could not connect: *; check SMTPHOST and SMTPPORT in "
                                   "PARVANE.ini and that the server runs and can be reached",
                               std::string("STEP=0458, Could not connect: "));
       }},
      {"SMTP log-in refused", 1,
       [&](const std::string&, auto& s, auto&, bool&) {
         s.MailBox = false;
         s.Smtp = true;
         s.SmtpHost = "127.0.0.1";
         // This server is reachable and refuses at the password step, so the expected text carries
         // its reply "535 5.7.8 no" and the user name, with no wildcard needed.
         s.SmtpPort = peer_->PortText();
         s.Auth = true;
         s.AuthUser = "carol@example.jp";
         s.AuthPass = "wrong";
         return std::make_pair(
             std::string("PARVANEMAIN: the run stopped at step 0458: the SMTP server 127.0.0.1:") + s.SmtpPort +
                 " refused the log-in as carol@example.jp: SMTP authentication failed: 535 5.7.8 no; check AUTHUSER "
                 "and the password (set them with PARVANECONFIG)",
             std::string("STEP=0458, SMTP authentication failed: 535 5.7.8 no"));
       }},
      {"no output switched on", 2,
       [&](const std::string& root, auto& s, auto&, bool&) {
         s.MailBox = false;
         s.Smtp = false;
         return std::make_pair("PARVANEMAIN: nothing to do: no output is switched on in " + root + "/prog/PARVANE.ini" +
                                   noOutput,
                               std::string("環境未設定"));
       }},
      {"no PARVANE.ini at all", 2,
       [&](const std::string& root, auto&, auto&, bool& noIni) {
         // Tells the loop to skip writing the settings. The program folder has just been recreated
         // empty, so no PARVANE.ini is there, and the message says so instead of naming the file
         // as its source.
         noIni = true;
         return std::make_pair("PARVANEMAIN: nothing to do: no output is switched on (there is no " + root +
                                   "/prog/PARVANE.ini)" + noOutput,
                               std::string("環境未設定"));
       }},
  };
  // A bare name stands for a variable the process should not have, while NAME=value sets it.
  // LC_ALL and LC_CTYPE are bare in both sets because either would override LANG for character
  // handling.
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } locales[] = {{"no locale", {"LANG", "LC_ALL", "LC_CTYPE"}}, {"C.UTF-8", {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}}};

  // Nine rows under two locales make 18 runs. The expected texts are the same for both, so the
  // messages must not depend on the locale.
  for (const auto& locale : locales) {
    for (const Mistake& mistake : mistakes) {
      SCOPED_TRACE(std::string(mistake.what) + ", " + locale.name);
      // A fresh program folder and storage for each run.
      const std::string program = root_ + "/prog";
      fs::remove_all(program);
      fs::remove_all(root_ + "/forwarded");
      fs::remove_all(root_ + "/folder");
      fs::create_directories(program);
      // Made anew for each run and before the row's function, which may ask for its port. Rows
      // that do not use SMTP leave it idle.
      peer_ = std::make_unique<SmtpTestPeer>(
          std::vector<SmtpFault>{SmtpFault::Say(SmtpStep::Password, "535 5.7.8 no\r\n")});

      // A working configuration as the base, so that a failure comes from the one thing the row
      // changes.
      auto settings = parvane::settings::ConfigDefaults();
      settings.MailDbSelect = false;
      settings.MailDbPath2 = "mail/taro.nsf";
      settings.MailBox = true;
      settings.MailBoxPath = root_ + "/store";
      settings.RcptTo = {"<taro@example.com>"};
      settings.MailFrom = "<parvane@example.com>";
      settings.Log = false;  // the failure is logged all the same
      std::vector<std::string> arguments = {data_->iniPath()};
      bool noIni = false;
      // The row changes settings, arguments and noIni in place here; anything written or started
      // earlier would miss the mistake.
      const auto [line, logged] = mistake.make(root_, settings, arguments, noIni);
      if (!noIni) {
        // The settings store in this test process is pointed at the program folder through the
        // environment, then the variable is removed again. The started process gets its own
        // PARVANE_HOME from the list below.
        setenv("PARVANE_HOME", program.c_str(), 1);
        parvane::settings::TIniGT store;
        parvane::settings::ConfigureSettingsStore(store);
        parvane::settings::WriteConfigSettings(store, settings);
        unsetenv("PARVANE_HOME");
      }

      // NOTES_INI and NOTES_DATA are bare so that the argument alone says where Notes is. The
      // process id in MIRETO_PWD_BLOCK keeps test processes running at the same time from sharing
      // that name.
      std::vector<std::string> environment = {"PARVANE_HOME=" + program,
                                              "PARVANE_REGISTRY=" + root_ + "/registry.ini",
                                              "TMPDIR=" + root_ + "/tmp",
                                              "MIRETO_PWD_BLOCK=/parvane-messages-" + std::to_string(getpid()),
                                              "PARVANE_NET_TIMEOUT=10",
                                              "DISPLAY",
                                              "WAYLAND_DISPLAY",
                                              "NOTES_INI",
                                              "NOTES_DATA"};
      environment.insert(environment.end(), locale.environment.begin(), locale.environment.end());
      // Inserted last, since a row may have replaced the list.
      arguments.insert(arguments.begin(), PARVANEMAIN_PATH);
      Child run(arguments, environment, true);
      std::string output;
      // EXPECT rather than ASSERT, so a wrong status still lets the message and log checks run,
      // and the remaining rows too.
      EXPECT_EQ(run.Wait(60, &output), mistake.status) << output;
      // The server goes away only after the wait for the process, which may still be talking to it
      // until then.
      peer_.reset();
      EXPECT_TRUE(HasLine(output, line)) << "expected: " << line << "\nstderr:\n" << output;
      // A storage folder that is not there is reported, never made.
      EXPECT_FALSE(fs::is_directory(root_ + "/forwarded"));

      std::string log;
      // Joins the files whose names start with "debug". If there are none, the text stays empty
      // and the search below fails, so a missing log is caught as well.
      for (const auto& entry : fs::directory_iterator(program)) {
        if (entry.path().filename().string().starts_with("debug")) log += ReadFile(entry.path().string());
      }
      // The log is CP932 while the expected texts are UTF-8, so it is converted before Japanese
      // such as "環境未設定" can be found in it.
      const std::string shown = parvane::text::cp932ToUtf8(log);
      EXPECT_NE(shown.find(logged), std::string::npos) << "expected in the trace log: " << logged << "\n" << shown;
    }
  }
}

// A program folder that does not exist (a mistyped PARVANE_HOME) cannot be
// locked: the run says so and makes no folder, not even for its log.
TEST_F(RunMessages, AProgramFolderThatDoesNotExistIsToldAndNotMade) {
  // The bare LANG is the run without a locale. Both passes use the same path, which must still be
  // absent after each.
  for (const char* locale : {"LANG", "LANG=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const std::string program = root_ + "/no-such-folder";
    Child run({PARVANEMAIN_PATH, data_->iniPath()},
              {"PARVANE_HOME=" + program, "PARVANE_REGISTRY=" + root_ + "/registry.ini", "TMPDIR=" + root_ + "/tmp",
               "DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_CTYPE", locale},
              true);
    std::string output;
    // Status 1, like the other runs that could not go ahead, and not the 2 used for "nothing to
    // do", although no settings were written here either.
    EXPECT_EQ(run.Wait(60, &output), 1) << output;
    EXPECT_TRUE(HasLine(output, "PARVANEMAIN: the program folder " + program +
                                    " cannot be locked for the run: *; check that the folder exists and this user "
                                    "may write in it"))
        << output;
    EXPECT_FALSE(fs::exists(program));
  }
}

}  // namespace
