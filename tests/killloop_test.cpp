// kill -9 at random points of forwarding passes over 200 documents, then one
// clean run: PARVANE.ini and the data files are whole after every kill (the
// settings reader and the data-file loader take them), every document is
// delivered and stored at least once, and a kill repeats at most the one
// document in flight. Python's email and mailbox packages read what was
// stored. Every round prints its seed; PARVANE_KILL_SEED replays a case,
// PARVANE_KILL_ROUNDS sets the number of kills per case (a few by default,
// for CI).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "memtable/datafiles.h"
#include "notes/database.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "settings/settingsfile.h"
#include "tests/e2e/childprocess.h"
#include "tests/filesupport.h"
#include "tests/mailserversupport.h"

namespace {

namespace fs = std::filesystem;
using parvane::e2e::Child;

constexpr int kDocuments = 200;
constexpr const char16_t* kUser = u"CN=Taro Yamada/O=Acme";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Rounds() {
  const char* text = std::getenv("PARVANE_KILL_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 5;
}

unsigned MasterSeed() {
  const char* text = std::getenv("PARVANE_KILL_SEED");
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
}

// Each stored mail as Python reads it: one line per message, its marker
// number (or "?" when it has none) and "whole" when its body ends with the
// document's last line. eml files are read by the email package, an mbox
// file by the mailbox package.
constexpr const char* kJudge = R"(
import email, email.policy, mailbox, os, re, sys
folder, mbox = sys.argv[1], sys.argv[2] == '1'
def show(m):
    body = m.get_body(preferencelist=('plain',)).get_content()
    found = re.search(r'marker-([0-9]+)-end', body)
    whole = body.rstrip().endswith('some text of the document')
    print(found.group(1) if found else '?', 'whole' if whole else 'torn')
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    if mbox:
        for message in mailbox.mbox(path, factory=None, create=False):
            show(email.message_from_bytes(message.as_bytes(), policy=email.policy.default))
    else:
        with open(path, 'rb') as f:
            show(email.message_from_binary_file(f, policy=email.policy.default))
)";

struct KillCase {
  const char* name;
  bool smtp;
  int format;         // 0 eml, 1 mbox
  bool markRead;
};
// Test listings show the case by its name, not as raw bytes.
void PrintTo(const KillCase& killCase, std::ostream* out) { *out << killCase.name; }

class KillLoop : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    root_ = parvane::os::createTempFolder("killloop");
    program_ = root_ + "/prog";
    store_ = root_ + "/store";
    fs::create_directories(program_);
    fs::create_directories(store_);
    fs::create_directories(root_ + "/tmp");
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", program_.c_str(), 1);
    environment_ = {"PARVANE_HOME=" + program_, "PARVANE_REGISTRY=" + root_ + "/registry.ini",
                    "TMPDIR=" + root_ + "/tmp", "MIRETO_PWD_BLOCK=/parvane-kill-" + std::to_string(getpid()),
                    "PARVANE_NET_TIMEOUT=10", "QT_QPA_PLATFORM=offscreen"};
    data_ = std::make_unique<parvane::notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(kUser);
    data_->setIni("NAMES", "names.nsf");
    auto names = data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    parvane::notesapi::fixture::Person hanako;
    hanako.fullNames = {u"CN=Hanako Sato/O=Acme"};
    hanako.internetAddress = u"hanako@example.com";
    names.addPerson(hanako);
    auto mail = data_->createDatabase("mail/taro.nsf", u"Taro");
    for (int i = 0; i < kDocuments; ++i) {
      parvane::notesapi::fixture::Mail m;
      m.from = u"CN=Hanako Sato/O=Acme";
      m.sendTo = {kUser};
      m.subject = u"document";
      const std::string marker = "marker-" + std::to_string(i) + "-end";
      m.body = {std::u16string(marker.begin(), marker.end()), u"some text of the document"};
      mail.addMail(m);
    }
  }
  void TearDown() override {
    unsetenv("PARVANE_REGISTRY");
    unsetenv("PARVANE_HOME");
    fs::remove_all(root_);
  }

  void WriteSettings(const KillCase& c, const std::string& port) {
    auto s = parvane::settings::ConfigDefaults();
    s.MailDbSelect = false;
    s.MailDbPath2 = "mail/taro.nsf";
    s.RcptTo = {"<taro@example.com>"};
    s.MailFrom = "<parvane@example.com>";
    s.Smtp = c.smtp;
    s.SmtpHost = c.smtp ? "127.0.0.1" : "";
    s.SmtpPort = port;
    s.MailBox = true;
    s.MailBoxPath = store_;
    s.Format = c.format;
    s.Extension = c.format == 0 ? "eml" : "mbox";
    s.EncodeType = 0;  // ASCII bodies stay readable on the wire and in storage
    s.RcvdId = true;
    s.MarkAllRead = c.markRead;
    s.BodyHtml = false;
    parvane::settings::TIniGT store;
    parvane::settings::ConfigureSettingsStore(store);
    parvane::settings::WriteConfigSettings(store, s);
  }

  // What a kill may leave: PARVANE.ini and the data files are each the old
  // or the new file, never a part of one; the settings reader and the
  // data-file loader take every one of them.
  void ExpectFilesWhole(const KillCase& c, const std::string& seed) {
    const std::string ini = ReadFile(program_ + "/PARVANE.ini");
    ASSERT_FALSE(ini.empty()) << seed;
    EXPECT_EQ(ini.back(), '\n') << seed;
    parvane::settings::TIniGT store;
    parvane::settings::ConfigureSettingsStore(store);
    const auto read = parvane::settings::ReadMainSettings(store);
    EXPECT_EQ(read.MailBoxPath, store_) << seed;
    EXPECT_EQ(read.RcptTo, std::vector<std::string>{"<taro@example.com>"}) << seed;
    EXPECT_EQ(read.MarkAllRead, c.markRead) << seed;
    EXPECT_EQ(read.Format, c.format) << seed;

    const struct {
      const char* name;
      void (*setup)(parvane::memtable::TjexMemTable&);
    } files[] = {
        {parvane::memtable::kAdrsNameFile,
         [](parvane::memtable::TjexMemTable& t) {
           parvane::memtable::SetupAdrsNameTable(t, parvane::memtable::AdrsNameUse::Forwarding);
         }},
        {parvane::memtable::kAdrsFile, parvane::memtable::SetupAdrsTable},
        {parvane::memtable::kRcvdIdFile, parvane::memtable::SetupRcvdIdTable},
    };
    for (const auto& file : files) {
      const std::string path = program_ + "/" + file.name;
      if (!fs::exists(path)) continue;
      parvane::memtable::TjexMemTable table;
      file.setup(table);
      EXPECT_NO_THROW(table.LoadCsvFile(path)) << file.name << " " << seed;
    }
    const std::string da3Path = program_ + "/PARVANE.da3";
    if (fs::exists(da3Path)) {
      static const std::regex rows("\"ID\",\"DATE\",\r\n(\"[0-9]+\",\"[0-9]{8}\",\r\n)*");
      EXPECT_TRUE(std::regex_match(ReadFile(da3Path), rows)) << seed;
    }
  }

  // How often Python finds each document's mail in storage; a stored mail
  // without its marker or its last line counts as document -1.
  std::map<int, int> CountStored(const KillCase& c) const {
    std::map<int, int> count;
    std::istringstream lines(parvane::forwarder::testing::RunPython(kJudge, {store_, c.format == 1 ? "1" : "0"}));
    for (std::string marker, state; lines >> marker >> state;) {
      ++count[marker == "?" || state != "whole" ? -1 : std::stoi(marker)];
    }
    return count;
  }

  // What a clean run leaves behind of the killed ones: nothing.
  void ExpectNoLeftovers() const {
    for (const auto& entry : fs::directory_iterator(store_)) {
      EXPECT_NE(entry.path().filename().string().rfind("PV~", 0), 0u) << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(program_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".~"), std::string::npos) << name;
      EXPECT_NE(name, "PARVANE.da3.journal");
    }
    for (const auto& entry : fs::directory_iterator(root_ + "/tmp")) {
      EXPECT_NE(entry.path().filename().string().rfind("PV~", 0), 0u) << entry.path();
    }
  }

  // How often each document's marker shows in the given texts.
  static std::map<int, int> Count(const std::vector<std::string>& texts) {
    std::map<int, int> count;
    static const std::regex marker("marker-([0-9]+)-end");
    for (const std::string& text : texts) {
      for (std::sregex_iterator m(text.begin(), text.end(), marker), end; m != end; ++m) {
        ++count[std::stoi((*m)[1].str())];
      }
    }
    return count;
  }

  std::vector<std::string> StoredTexts() const {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(store_)) {
      // A pass file of a killed run is a temporary until the next run stores it.
      if (entry.path().filename().string().rfind("PV~", 0) == 0) continue;
      texts.push_back(ReadFile(entry.path().string()));
    }
    return texts;
  }

  // Lines in the journal of forwarded IDs: one per document a run finished.
  int JournalLines() const {
    const std::string text = ReadFile(program_ + "/PARVANE.da3.journal");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // Waits for the moment to kill the run and says what it was. One kill in
  // five lands in the start-up; the others after a random number of
  // documents (followed by the journal), a random part of a document's time
  // later, so the kills spread over whole passes, not only their start.
  std::string KillSomewhere(const Child& run, std::mt19937& rng, const KillCase& c) const {
    if (rng() % 5 == 0) {
      const int delay = static_cast<int>(rng() % 300);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      return "in the start-up after " + std::to_string(delay) + " ms";
    }
    const int documents = 1 + static_cast<int>(rng() % 60);
    const int target = JournalLines() + documents;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    siginfo_t info{};
    while (JournalLines() < target && std::chrono::steady_clock::now() < deadline) {
      info.si_pid = 0;
      // Ended by itself (nothing left to forward): there is nothing to wait for.
      if (::waitid(P_PID, static_cast<id_t>(run.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
        return "after the run ended";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const int extra = static_cast<int>(rng() % (c.smtp ? 8000 : 2000));
    std::this_thread::sleep_for(std::chrono::microseconds(extra));
    return "after " + std::to_string(documents) + " documents and " + std::to_string(extra) + " us";
  }

  std::string root_, program_, store_;
  std::vector<std::string> environment_;
  std::unique_ptr<parvane::notesapi::fixture::DataFolder> data_;
};

TEST_P(KillLoop, KilledRunsLoseNothingAndRepeatAtMostTheDocumentInFlight) {
  const KillCase& c = GetParam();
  std::unique_ptr<parvane::forwarder::testing::AiosmtpdServer> server;
  if (c.smtp) {
    if (!parvane::forwarder::testing::AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
    server = std::make_unique<parvane::forwarder::testing::AiosmtpdServer>();
  }
  WriteSettings(c, server ? server->PortText() : "25");

  const unsigned seed = MasterSeed();
  std::printf("%s: seed %u (PARVANE_KILL_SEED=%u replays it)\n", c.name, seed, seed);
  std::mt19937 seeds(seed);
  int kills = 0;
  for (int round = 0; round < Rounds(); ++round) {
    const unsigned roundSeed = seeds();
    const std::string where = std::string(c.name) + " seed " + std::to_string(seed) + " round " +
                              std::to_string(round) + " round seed " + std::to_string(roundSeed);
    std::mt19937 rng(roundSeed);
    Child run({PARVANEMAIN_PATH, data_->iniPath()}, environment_);
    const std::string landed = KillSomewhere(run, rng, c);
    run.KillHard();
    ++kills;
    ExpectFilesWhole(c, where);
    // Shows where the kills landed: the documents stored so far.
    std::printf("%s: killed %s, %zu documents stored\n", where.c_str(), landed.c_str(), Count(StoredTexts()).size());
  }
  Child clean({PARVANEMAIN_PATH, data_->iniPath()}, environment_);
  ASSERT_EQ(clean.Wait(300), 0) << c.name << " seed " << seed;
  ExpectFilesWhole(c, "clean run");
  ExpectNoLeftovers();

  const auto check = [&](const std::map<int, int>& count, const char* what) {
    // Each kill may repeat the one document in flight; two kills may catch
    // the same one, so only the total of repeats is bounded.
    int repeats = 0;
    for (int i = 0; i < kDocuments; ++i) {
      const int n = count.count(i) ? count.at(i) : 0;
      EXPECT_GE(n, 1) << what << " document " << i << " seed " << seed;
      repeats += std::max(0, n - 1);
    }
    EXPECT_LE(repeats, kills) << what << " seed " << seed;
    // Nothing but whole mails of the fixture's documents.
    EXPECT_EQ(count.count(-1), 0u) << what << ": a torn mail, seed " << seed;
  };
  check(CountStored(c), "stored");
  if (server) {
    check(Count(server->Messages()), "sent");
  }

  // Everything is remembered: one more run forwards nothing.
  const auto total = [&] {
    int n = 0;
    for (const auto& [id, copies] : Count(StoredTexts())) n += copies;
    return n;
  };
  const int storedBefore = total();
  const std::size_t sentBefore = server ? server->Messages().size() : 0;
  Child again({PARVANEMAIN_PATH, data_->iniPath()}, environment_);
  ASSERT_EQ(again.Wait(300), 0);
  EXPECT_EQ(total(), storedBefore);
  if (server) {
    EXPECT_EQ(server->Messages().size(), sentBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, KillLoop,
                         ::testing::Values(KillCase{"EmlWithSmtp", true, 0, true},
                                           KillCase{"MboxWithoutSmtp", false, 1, true},
                                           KillCase{"RememberedNotMarked", false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
