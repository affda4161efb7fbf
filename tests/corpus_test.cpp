// Real-world mail through the whole system, judged by readers no one here
// wrote. Every message of Python's email test data and our own Japanese mails
// (ISO-2022-JP, Shift_JIS with CP932 extension characters, EUC-JP, UTF-8 with
// half-width kana, names with 0x5C trail bytes, attachments of 0 bytes, binary
// and 3 MB, body lines ".", ".." and "From ") and mails of MIME quirks (a
// Content-Type nobody can read, a body that is only an attachment) are imported with nsfstub into
// one mailbox, and PARVANEMAIN forwards them in one run to eml files, one to
// an mbox file and one to an SMTP server (aiosmtpd). tests/corpus/judge_corpus.py
// then asks Python's email, GMime, Dovecot IMAP, formail, mutt and strict iconv
// about each source and each copy, prints a table of every difference with its
// verdict, and fails on any difference not explained in tests/corpus/verdicts.txt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "notes/conversions.h"
#include "notes/database.h"
#include "notes/note.h"
#include "notes/session.h"
#include "platform/os/tempfiles.h"
#include "settings/settingsfile.h"
#include "tests/e2e/childprocess.h"
#include "tests/filesupport.h"
#include "tests/mailserversupport.h"

namespace {

namespace fs = std::filesystem;
using parvane::e2e::Child;
using parvane::forwarder::testing::AiosmtpdServer;
using parvane::forwarder::testing::ListFolder;
using parvane::forwarder::testing::WriteFile;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPythonCorpus = "/usr/lib/python3.11/test/test_email/data";
constexpr const char* kMailDb = "mail/user.nsf";

// The readers the judge starts; the test is skipped when one is missing.
std::vector<std::string> MissingReaders() {
  std::vector<std::string> missing;
  for (const char* program : {"/usr/lib/dovecot/imap", "/usr/bin/mutt", "/usr/bin/formail", "/usr/bin/iconv", kPython,
                              PARVANE_GMIME_DUMP}) {
    if (::access(program, X_OK) != 0) missing.push_back(program);
  }
  if (!fs::is_directory(kPythonCorpus)) missing.push_back(kPythonCorpus);
  if (!AiosmtpdServer::Available()) missing.push_back("aiosmtpd");
  return missing;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + JsonString(item);
  return out + "]";
}

class Corpus : public ::testing::Test {
 protected:
  struct Source {
    std::string name, path, unid;
    NOTEID id = 0;
  };

  void SetUp() override {
    for (const char* folder : {"data", "prog", "eml", "mbox", "smtp", "sources", "work", "tmp"}) {
      fs::create_directories(root_ / folder);
    }
    environment_ = {"PARVANE_HOME=" + (root_ / "prog"), "PARVANE_REGISTRY=" + (root_ / "registry.ini"),
                    "TMPDIR=" + (root_ / "tmp"), "MIRETO_PWD_BLOCK=/parvane-corpus-" + std::to_string(getpid()),
                    "PARVANE_NET_TIMEOUT=20", "QT_QPA_PLATFORM=offscreen"};
    setenv("PARVANE_REGISTRY", (root_ / "registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", (root_ / "prog").c_str(), 1);
  }
  void TearDown() override {
    parvane::notes::EndNotesSession();
    unsetenv("PARVANE_REGISTRY");
    unsetenv("PARVANE_HOME");
  }

  // Runs a program to its end; its status, its standard output in *output.
  int Run(std::vector<std::string> argv, std::string* output = nullptr, int seconds = 120) {
    Child child(argv, environment_);
    return child.Wait(seconds, output);
  }

  std::string Nsfstub(const std::vector<std::string>& arguments, int* status) {
    std::vector<std::string> argv = {NSFSTUB_PATH, "--data", root_ / "data"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    *status = Run(argv, &output);
    return output;
  }

  // The sources in import order: Python's test messages, then ours.
  std::vector<Source> CollectSources() {
    std::vector<Source> sources;
    for (const std::string& name : ListFolder(kPythonCorpus, "msg_")) {
      sources.push_back({name, std::string(kPythonCorpus) + "/" + name, "", 0});
    }
    std::string made;
    EXPECT_EQ(Run({kPython, CORPUS_DIR "/japanese_mail.py", root_ / "sources"}, &made), 0) << made;
    // MIME structure real mailers get wrong: unreadable part types, a body that is only an attachment.
    EXPECT_EQ(Run({kPython, CORPUS_DIR "/mime_quirks_mail.py", root_ / "sources"}, &made), 0) << made;
    for (const std::string& name : ListFolder(root_ / "sources")) sources.push_back({name, root_ / "sources/" + name, "", 0});
    return sources;
  }

  // Each source becomes an unread document; a refused mail fails the test.
  void Import(std::vector<Source>& sources) {
    int status = 0;
    const std::string made = Nsfstub({"init", "CN=Taro Yamada/O=Acme"}, &status);
    ASSERT_EQ(status, 0) << made;
    for (Source& source : sources) {
      const std::string id = Nsfstub({"import-eml", kMailDb, source.path}, &status);
      EXPECT_EQ(status, 0) << source.name << " was refused: " << id;
      if (status == 0) source.id = static_cast<NOTEID>(std::stoul(id, nullptr, 16));
    }
    parvane::notes::StartNotesSession({"parvane", root_ / "data/notes.ini"});
    parvane::notes::TNotesDatabase db;
    db.Open("", kMailDb);
    auto unread = db.UnreadDocuments();
    for (int i = 0; i < unread->Count(); ++i) {
      const NOTEID id = unread->GetNoteID(i);
      const std::string unid = parvane::notes::UNIDToHex(unread->GetDocument(i)->GetUNID(), false);
      for (Source& source : sources) {
        if (source.id == id) source.unid = unid;
      }
    }
    db.Close();
    parvane::notes::EndNotesSession();
    for (const Source& source : sources) EXPECT_FALSE(source.unid.empty()) << source.name << " is no unread document";
  }

  // One forwarding pass with the settings a new user gets, changed by `output`;
  // nothing is marked read or remembered, so each pass forwards every document.
  void Forward(const std::function<void(parvane::settings::ParvaneSettings&)>& output) {
    auto s = parvane::settings::ConfigDefaults();
    s.MailDbSelect = false;
    s.MailDbPath2 = kMailDb;
    s.RcptTo = {"<taro@example.com>"};
    s.MailFrom = "<parvane@example.com>";
    s.RcvdId = false;
    s.MarkAllRead = false;
    s.Log = true;
    // Like for like: the HTML alternative of rendered rich text is judged by
    // the settings matrix; here each copy holds the parts its source held.
    s.BodyHtml = false;
    output(s);
    parvane::settings::TIniGT store;
    parvane::settings::ConfigureSettingsStore(store);
    parvane::settings::WriteConfigSettings(store, s);
    std::string said;
    EXPECT_EQ(Run({PARVANEMAIN_PATH, root_ / "data/notes.ini"}, &said, 300), 0) << said;
  }

  // The test's own folder, removed at the end; PARVANE_CORPUS_KEEP=DIR copies
  // it to DIR first, to look at and to rerun the judge on its manifest.json.
  class Folder {
   public:
    Folder() : path_(parvane::os::createTempFolder("corpus")) {}
    ~Folder() {
      std::error_code ignored;
      if (const char* keep = std::getenv("PARVANE_CORPUS_KEEP")) {
        fs::copy(path_, keep, fs::copy_options::recursive, ignored);
        std::cout << "copied " << path_ << " to " << keep << "\n";
      }
      fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
  };
  Folder root_;
  std::vector<std::string> environment_;
};

TEST_F(Corpus, EveryMailReachesRealReadersWhole) {
  const std::vector<std::string> missing = MissingReaders();
  if (!missing.empty()) GTEST_SKIP() << "missing: " << JsonList(missing);
  std::vector<Source> sources = CollectSources();
  ASSERT_GT(sources.size(), 50u);
  Import(sources);
  if (HasFatalFailure()) return;

  Forward([&](parvane::settings::ParvaneSettings& s) {
    s.MailBox = true;
    s.MailBoxPath = root_ / "eml";
    s.Format = 0;
    s.Extension = "eml";
  });
  Forward([&](parvane::settings::ParvaneSettings& s) {
    s.MailBox = true;
    s.MailBoxPath = root_ / "mbox";
    s.Format = 1;
    s.Extension = "mbox";
  });
  std::vector<std::string> received;
  {
    AiosmtpdServer server;
    Forward([&](parvane::settings::ParvaneSettings& s) {
      s.Smtp = true;
      s.SmtpHost = "127.0.0.1";
      s.SmtpPort = server.PortText();
    });
    for (const std::string& bytes : server.Messages()) {
      received.push_back(root_ / ("smtp/" + std::to_string(received.size()) + ".eml"));
      WriteFile(received.back(), bytes);
    }
  }
  std::vector<std::string> eml;
  for (const std::string& name : ListFolder(root_ / "eml")) eml.push_back(root_ / ("eml/" + name));
  const std::vector<std::string> mbox = ListFolder(root_ / "mbox");
  ASSERT_EQ(mbox.size(), 1u) << "one mbox file a pass";

  std::string manifest = "{\"sources\":[";
  for (const Source& source : sources) {
    manifest += (manifest.back() == '[' ? "" : ",") + std::string("{\"name\":") + JsonString(source.name) +
                ",\"path\":" + JsonString(source.path) + ",\"unid\":" + JsonString(source.unid) + "}";
  }
  manifest += "],\"eml\":" + JsonList(eml) + ",\"smtp\":" + JsonList(received) +
              ",\"mbox\":" + JsonString(root_ / ("mbox/" + mbox[0])) + ",\"gmime\":" + JsonString(PARVANE_GMIME_DUMP) +
              ",\"verdicts\":" + JsonString(CORPUS_DIR "/verdicts.txt") + ",\"work\":" + JsonString(root_ / "work") +
              ",\"private\":" + JsonString(fs::path(root_ / "").parent_path().parent_path().string()) + "}";
  WriteFile(root_ / "manifest.json", manifest);
  std::string table;
  const int judged = Run({kPython, CORPUS_DIR "/judge_corpus.py", root_ / "manifest.json"}, &table, 600);
  std::cout << table;
  EXPECT_EQ(judged, 0) << "differences marked OURS above are faults of the forwarded mail";
}

}  // namespace
