// Peak memory of a whole forwarding pass: PARVANEMAIN over a mailbox of 100
// text documents and over one of 10,000, storing eml files (on /dev/shm when
// it is there), each run measured by its own peak resident size. What the
// larger pass needs beyond the smaller one is what grows with the mailbox
// (aim: at most 50 MB). Also prints the documents forwarded per second.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"
#include "settings/settingsfile.h"

namespace {

namespace fs = std::filesystem;

// peakKb comes from ru_maxrss, which Linux gives in kilobytes. A status of -1 means the pass did
// not end by a normal exit.
struct PassRun {
  long peakKb = 0;
  double seconds = 0;
  int status = -1;
};

// Builds a fresh mailbox, settings and store, then runs PARVANEMAIN on them as a child process.
// All mails are identical, so two calls differ only in the number of documents.
PassRun ForwardMailbox(int documents) {
  const std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : parvane::os::tempFolder();
  const std::string root = parvane::os::createTempFolder("passmemory", parent);
  const std::string program = root + "/prog";
  fs::create_directories(program);
  fs::create_directories(root + "/store");
  // The child inherits these variables through execl. The last argument 1 replaces the values of
  // an earlier call, whose folder has been removed by then.
  setenv("PARVANE_HOME", program.c_str(), 1);
  setenv("PARVANE_REGISTRY", (root + "/registry.ini").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);

  parvane::notesapi::fixture::DataFolder data(root + "/data");
  data.setUser(u"CN=Taro Yamada/O=Acme");
  data.setIni("NAMES", "names.nsf");
  auto names = data.createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
  parvane::notesapi::fixture::Person hanako;
  // Same name as the From of every mail below, so the address book has an entry for the sender.
  hanako.fullNames = {u"CN=Hanako Sato/O=Acme"};
  hanako.internetAddress = u"hanako@example.com";
  names.addPerson(hanako);
  auto mail = data.createDatabase("mail/taro.nsf", u"Taro");
  for (int i = 0; i < documents; ++i) {
    parvane::notesapi::fixture::Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.subject = u"週報";
    m.body = {u"今週の作業報告です。", u"以上、よろしくお願いします。", std::u16string(200, u'x')};
    mail.addMail(m);
  }

  auto s = parvane::settings::ConfigDefaults();
  s.MailDbSelect = false;
  s.MailDbPath2 = "mail/taro.nsf";
  s.RcptTo = {"<taro@example.com>"};
  s.MailFrom = "<parvane@example.com>";
  s.Smtp = false;
  s.MailBox = true;
  s.MailBoxPath = root + "/store";
  s.RcvdId = true;
  parvane::settings::TIniGT store;
  parvane::settings::ConfigureSettingsStore(store);
  // Must be written before the fork: exec discards this process's memory, so the settings object
  // itself cannot reach the child.
  parvane::settings::WriteConfigSettings(store, s);

  PassRun run;
  // The clock starts before the fork, so program start-up counts too and weighs more on the
  // documents/s of the smaller pass.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string ini = data.iniPath();
    execl(PARVANEMAIN_PATH, PARVANEMAIN_PATH, ini.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips destructors and exit handlers, which belong to
    // the parent, and 127 then shows up as the pass's exit status.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // among all children waited for so far.
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove_all(root);
  return run;
}

}  // namespace

int main() {
  const PassRun small = ForwardMailbox(100);
  const PassRun large = ForwardMailbox(10000);
  std::printf("%-28s %12s %12s %14s\n", "pass", "peak RSS", "seconds", "documents/s");
  std::printf("%-28s %9ld kB %12.2f %14.0f  (exit %d)\n", "100 documents to eml", small.peakKb, small.seconds,
              100 / small.seconds, small.status);
  std::printf("%-28s %9ld kB %12.2f %14.0f  (exit %d)\n", "10,000 documents to eml", large.peakKb, large.seconds,
              10000 / large.seconds, large.status);
  // Kilobytes to megabytes: peaks of 20480 and 71680 kB give 51200 / 1024 = 50.0, which still
  // prints "ok".
  const double grownMb = (large.peakKb - small.peakKb) / 1024.0;
  std::printf("grown with the mailbox: %.1f MB (aim: at most 50 MB) %s\n", grownMb, grownMb <= 50 ? "ok" : "OVER");
  // Only the exit statuses of the passes decide the result; growth over the aim prints OVER but
  // does not fail the program.
  return small.status == 0 && large.status == 0 ? 0 : 1;
}
