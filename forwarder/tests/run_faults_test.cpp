// Whole forwarding runs with the real outputs, mail text and report against a
// scripted SMTP server that fails one step of the second document's dialogue
// in one way. What each run must leave: the outcome, one "STEP=" error entry,
// the report (sent through a later, healthy session and stored), no document
// from the failing one on marked read or remembered, no second report for the
// same step on the same day, and a run against the healed server forwarding
// exactly the documents still owed. Beside the table: a report the server
// refuses too, the once-a-day rule across steps and days, the mbox pass file
// after a refused mail, and what killed runs leave for the next one (a torn
// journal line, a work folder without its marker).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>

#include "forwarder/forwardedids.h"
#include "forwarder/realparts.h"
#include "forwarder/workfolder.h"
#include "memtable/datafiles.h"
#include "forwarder/tests/engine_fixture.h"
#include "settings/settingsfile.h"
#include "tests/smtppeersupport.h"

namespace parvane::forwarder::testing {
namespace {

struct RunFaultCase {
  SmtpStep step;
  Fault fault;

  bool Refused() const { return fault == Fault::Temporary || fault == Fault::PermanentMultiLine; }
  // A refused EHLO falls back to HELO, a multi-line reply is read whole, and
  // once "." got its 250 the mail is out whatever QUIT meets.
  bool Delivered() const {
    return fault == Fault::MultiLineOk || step == SmtpStep::Quit || (step == SmtpStep::Ehlo && Refused());
  }
  // The step code of the pass when the fault ends it: the mail is opened
  // (connect to DATA) at 0458 and finished ("." and QUIT) at 0490.
  std::string StepCode() const { return step == SmtpStep::Dot ? "0490" : "0458"; }
  std::string FirstLine() const { return FaultFirstLine(step, fault); }
  // What the failure's message holds (UTF-8): the refusing reply, and for the
  // engine's own dialogue (RSET to ".") its sequence-error wording.
  std::string Message() const {
    const bool own = step == SmtpStep::Rset || step == SmtpStep::Mail || step == SmtpStep::Rcpt ||
                     step == SmtpStep::Data || step == SmtpStep::Dot;
    return own ? "SMTPシーケンスエラー(" + FirstLine() + ")" : FirstLine();
  }
  // The faults a server injects in the given session.
  std::vector<SmtpFault> Injected(int session) const {
    std::vector<SmtpFault> faults{InjectFault(step, fault, session)};
    // HELO is only asked for when EHLO was refused.
    if (step == SmtpStep::Helo) faults.push_back(SmtpFault::Say(SmtpStep::Ehlo, "502 5.5.1 no ehlo\r\n", session));
    return faults;
  }
};

void PrintTo(const RunFaultCase& c, std::ostream* out) { *out << SmtpStepName(c.step) << " " << FaultName(c.fault); }

constexpr const char* kSmtpUser = "carol@example.jp";
constexpr const char* kSmtpPassword = "smtp-secret-7";

class RunFaults : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data_->setIni("NAMES", "names.nsf");
    auto names = data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    notesapi::fixture::Person hanako;
    hanako.fullNames = {u"CN=Hanako Sato/O=Acme"};
    hanako.internetAddress = u"hanako@example.com";
    names.addPerson(hanako);
    for (const char* name : {"a", "b", "c"}) {
      ids_.push_back(AddMail(u"document", u"marker-" + text::cp932ToUtf16(name) + u"-end"));
    }
    settings_.Smtp = true;
    settings_.SmtpHost = "127.0.0.1";
    settings_.Auth = true;
    settings_.AuthUser = kSmtpUser;
    settings_.AuthPass = kSmtpPassword;
    settings_.Extension = "eml";
    settings_.EncodeType = 0;  // bodies stay readable on the wire and in storage
    settings_.BodyHtml = false;
  }

  // One run of PARVANEMAIN in-process, with the real rooms, against the peer.
  RunStatus RunAgainst(const SmtpTestPeer& peer) {
    settings_.SmtpPort = peer.PortText();
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::unique_ptr<RunParts> parts = MakeRealRunParts();
    EngineServices services{&ui_, parts.get(), [](std::chrono::milliseconds) {}, {}};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", {});
    engine.Create();
    return engine.Start();
  }

  // The documents whose markers the texts hold, in order of the texts.
  static std::string Markers(const std::vector<std::string>& texts) {
    static const std::regex marker("marker-([a-z])-end");
    std::string found;
    for (const std::string& text : texts) {
      std::smatch m;
      found += std::regex_search(text, m, marker) ? m[1].str() : std::string(IsReport(text) ? "R" : "?");
    }
    return found;
  }
  static bool IsReport(const std::string& mail) {
    return mail.find("X-Mailer: Parvane") != std::string::npos && mail.find("marker-") == std::string::npos;
  }
  // The stored mails, named at random: their markers sorted ("R" first).
  std::vector<std::string> Stored() const {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/store")) {
      texts.push_back(ReadFile(entry.path().string()));
    }
    return texts;
  }
  std::string StoredMarkers() const {
    std::string found = Markers(Stored());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string Rows(const std::vector<int>& which) const {
    std::string rows = "\"ID\",\"DATE\",\r\n";
    for (int i : which) rows += "\"" + std::to_string(ids_[i]) + "\",\"20240510\",\r\n";
    return rows;
  }
  std::vector<NOTEID> Ids(const std::vector<int>& which) const {
    std::vector<NOTEID> ids;
    for (int i : which) ids.push_back(ids_[i]);
    return ids;
  }
  // The subject and the body text of a mail as Python's email package reads them (UTF-8).
  std::string ReadByPython(const std::string& mail) const {
    const std::string path = root_ + "/judged.eml";
    const std::string script = root_ + "/judge.py";
    WriteFile(path, mail);
    WriteFile(script,
              "import sys, email, email.policy\n"
              "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
              "assert not m.defects, m.defects\n"
              "sys.stdout.buffer.write((m['subject'] + '\\n' + m.get_content()).encode())\n");
    FILE* python = ::popen(("/usr/bin/python3 " + script + " " + path).c_str(), "r");
    if (!python) return "<python did not start>";
    std::string shown;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, python)) > 0;) shown.append(chunk, n);
    if (::pclose(python) != 0) shown += "\n<python failed>";
    return shown;
  }
  std::vector<std::string> StepLines() const {
    std::vector<std::string> lines;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) {
      if (line.find("STEP=") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // The messages Python's mailbox finds in all stored mbox files.
  int MboxMessages() const {
    const std::string script = root_ + "/count.py";
    WriteFile(script,
              "import mailbox, os, sys\n"
              "print(sum(len(mailbox.mbox(os.path.join(sys.argv[1], n), create=False)) for n in os.listdir(sys.argv[1])))\n");
    FILE* python = ::popen(("/usr/bin/python3 " + script + " " + root_ + "/store").c_str(), "r");
    if (!python) return -1;
    int count = -1;
    if (std::fscanf(python, "%d", &count) != 1) count = -1;
    return ::pclose(python) == 0 ? count : -1;
  }
  settings::AbendLog AbendLog() const {
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    return settings::ReadAbendLog(store);
  }

  std::vector<NOTEID> ids_;
};

class RunFaultTable : public RunFaults, public ::testing::WithParamInterface<RunFaultCase> {};

TEST_P(RunFaultTable, OutcomeReportAndTheNextRuns) {
  const RunFaultCase c = GetParam();
  SmtpTestPeer peer(c.Injected(1));  // session 1: the second document
  const RunStatus status = RunAgainst(peer);
  peer.Stop();
  const std::string ini = Ini();

  if (c.Delivered()) {
    EXPECT_EQ(status, RunStatus::Normal);
    EXPECT_EQ(Markers(peer.Messages()), "abc");
    EXPECT_EQ(StoredMarkers(), "abc");
    EXPECT_TRUE(Unread().empty());
    EXPECT_EQ(Da3(), Rows({0, 1, 2}));
    EXPECT_TRUE(StepLines().empty()) << StepLines()[0];
    EXPECT_EQ(ini.find("[ABENDLOG]"), std::string::npos) << ini;
    return;
  }

  // The first document is out; the report comes after the failing session.
  EXPECT_EQ(status, RunStatus::Abnormal);
  const auto sessions = peer.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(Markers(peer.Messages()), "aR");
  EXPECT_TRUE(sessions[1].messages.empty());
  // Only "." itself may have reached the server; every earlier fault leaves
  // the mail without its end.
  if (c.step != SmtpStep::Dot) {
    EXPECT_EQ(std::count(sessions[1].commands.begin(), sessions[1].commands.end(), "."), 0);
  }
  EXPECT_EQ(StoredMarkers(), "Ra");
  const std::string report = peer.Messages()[1];
  EXPECT_TRUE(Holds(report, "MIME-Version: 1.0"));
  EXPECT_TRUE(Holds(report, "From: Parvane <from@example.com>"));
  // Python's email reads the report's subject and the failure in its body.
  const std::string shown = ReadByPython(report);
  EXPECT_TRUE(Holds(shown, "Parvane 処理異常終了\n"));
  EXPECT_TRUE(Holds(shown, c.Refused() ? c.Message() : std::string("\n")));
  // The stored report is exactly what the server got.
  for (const std::string& stored : Stored()) {
    if (IsReport(stored)) {
      EXPECT_EQ(stored, report);
    }
  }

  // Nothing from the failing document on is marked read or remembered.
  EXPECT_EQ(Unread(), Ids({1, 2}));
  EXPECT_EQ(Da3(), Rows({0}));
  const auto steps = StepLines();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_TRUE(Holds(steps[0], "STEP=" + c.StepCode() + ", "));
  if (c.Refused()) {
    // The log is CP932 throughout, the failure's Japanese text included.
    EXPECT_TRUE(Holds(steps[0], text::utf8ToCp932(c.Message())));
  }
  EXPECT_EQ(AbendLog(), (settings::AbendLog{c.StepCode(), "20240510"}));

  // The same failure at the same step later that day is logged, not reported.
  {
    SmtpTestPeer again(c.Injected(0));  // the second document comes first now
    EXPECT_EQ(RunAgainst(again), RunStatus::Abnormal);
    again.Stop();
    EXPECT_EQ(again.Sessions().size(), 1u) << "a second report of the same step on the same day";
    EXPECT_TRUE(again.Messages().empty());
    EXPECT_EQ(StoredMarkers(), "Ra");
    EXPECT_EQ(Unread(), Ids({1, 2}));
    EXPECT_EQ(StepLines().size(), 2u);
    EXPECT_TRUE(Holds(Ini(), "[ABENDLOG]"));
  }

  // The healed server gets exactly what is still owed.
  SmtpTestPeer healed;
  EXPECT_EQ(RunAgainst(healed), RunStatus::Normal);
  healed.Stop();
  EXPECT_EQ(Markers(healed.Messages()), "bc");
  EXPECT_EQ(StoredMarkers(), "Rabc");
  EXPECT_TRUE(Unread().empty());
  EXPECT_EQ(Da3(), Rows({0, 1, 2}));
  EXPECT_EQ(Ini().find("[ABENDLOG]"), std::string::npos);
  // Neither the password nor its Base64 form reaches the log.
  EXPECT_EQ(Log().find(kSmtpPassword), std::string::npos);
}

std::vector<RunFaultCase> AllRunFaultCases() {
  std::vector<RunFaultCase> cases;
  for (SmtpStep step : {SmtpStep::Greeting, SmtpStep::Ehlo, SmtpStep::Helo, SmtpStep::Auth, SmtpStep::User,
                        SmtpStep::Password, SmtpStep::Rset, SmtpStep::Mail, SmtpStep::Rcpt, SmtpStep::Data,
                        SmtpStep::Dot, SmtpStep::Quit}) {
    for (Fault fault : {Fault::Temporary, Fault::PermanentMultiLine, Fault::Drop, Fault::Hang, Fault::MultiLineOk}) {
      cases.push_back({step, fault});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, RunFaultTable, ::testing::ValuesIn(AllRunFaultCases()),
                         [](const ::testing::TestParamInfo<RunFaultCase>& info) {
                           return std::string(SmtpStepName(info.param.step)) + "_" + FaultName(info.param.fault);
                         });

// The server refuses every mail, the report too: stored, the report counts
// as made and is not repeated that day; with nowhere to go, it is only logged
// and the next run tries again.
TEST_F(RunFaults, AReportTheServerRefusesIsStoredOrTriedAgain) {
  for (const bool storage : {true, false}) {
    SCOPED_TRACE(storage ? "storage on" : "storage off");
    TearDown();
    SetUp();
    settings_.MailBox = storage;
    for (int run = 0; run < 2; ++run) {
      SmtpTestPeer peer({SmtpFault::Say(SmtpStep::Mail, "452 4.3.1 full\r\n")});
      EXPECT_EQ(RunAgainst(peer), RunStatus::Abnormal);
      peer.Stop();
      EXPECT_TRUE(peer.Messages().empty());
      EXPECT_EQ(Unread(), Ids({0, 1, 2}));
      // The first document's session, then the report's unless it was made.
      EXPECT_EQ(peer.Sessions().size(), storage && run == 1 ? 1u : 2u) << "run " << run;
      EXPECT_EQ(StoredMarkers(), storage ? "R" : "");
      EXPECT_EQ(AbendLog(), storage ? (settings::AbendLog{"0458", "20240510"}) : settings::AbendLog{});
    }
    EXPECT_TRUE(Holds(Log(), J(u"SMTPシーケンスエラー(452 4.3.1 full)")));
  }
}

// Once a day per step: the same step later that day is only logged, another
// step or the same step the next day is reported again.
TEST_F(RunFaults, AnotherStepOrAnotherDayIsReportedAgain) {
  const RunFaultCase mail{SmtpStep::Mail, Fault::Temporary};
  const RunFaultCase dot{SmtpStep::Dot, Fault::Temporary};
  const struct {
    RunFaultCase fault;
    int day;  // after the fixed first day
    bool reported;
    settings::AbendLog remembered;
  } runs[] = {
      {mail, 0, true, {"0458", "20240510"}},
      {mail, 0, false, {"0458", "20240510"}},
      {dot, 0, true, {"0490", "20240510"}},
      {dot, 1, true, {"0490", "20240511"}},
      {dot, 1, false, {"0490", "20240511"}},
  };
  for (const auto& run : runs) {
    clock_.reset();
    clock_ = std::make_unique<os::ClockOverride>(FixedNow() + std::chrono::hours(24 * run.day));
    SmtpTestPeer peer(run.fault.Injected(0));
    EXPECT_EQ(RunAgainst(peer), RunStatus::Abnormal);
    peer.Stop();
    EXPECT_EQ(Markers(peer.Messages()), run.reported ? "R" : "") << run.remembered.Step << " " << run.remembered.Date;
    EXPECT_EQ(AbendLog(), run.remembered);
  }
  EXPECT_EQ(Unread(), Ids({0, 1, 2}));
}

// mbox storage writes each mail into the pass file before the server has
// taken it: a mail the server refuses or loses at its end is cut from the
// file again, so the file the run stores holds only what went out.
TEST_F(RunFaults, ThePassFileKeepsOnlyTheMailsThatWentOut) {
  for (const RunFaultCase c : {RunFaultCase{SmtpStep::Dot, Fault::PermanentMultiLine},
                               RunFaultCase{SmtpStep::Dot, Fault::Drop}, RunFaultCase{SmtpStep::Rcpt, Fault::Temporary}}) {
    SCOPED_TRACE(std::string(SmtpStepName(c.step)) + " " + FaultName(c.fault));
    TearDown();
    SetUp();
    settings_.Format = 1;
    settings_.Extension = "mbox";
    const auto everyMarker = [&] {
      std::string all;
      for (const std::string& text : Stored()) all += text;
      static const std::regex marker("marker-([a-z])-end");
      std::string found;
      for (std::sregex_iterator m(all.begin(), all.end(), marker), end; m != end; ++m) found += (*m)[1].str();
      std::sort(found.begin(), found.end());
      return found;
    };
    SmtpTestPeer peer(c.Injected(1));
    EXPECT_EQ(RunAgainst(peer), RunStatus::Abnormal);
    peer.Stop();
    EXPECT_EQ(everyMarker(), "a");
    EXPECT_EQ(MboxMessages(), 2) << "the first document and the report";
    SmtpTestPeer healed;
    EXPECT_EQ(RunAgainst(healed), RunStatus::Normal);
    healed.Stop();
    EXPECT_EQ(everyMarker(), "abc");
    EXPECT_EQ(MboxMessages(), 4);
  }
}

// A run killed between making a work folder and writing its marker: the
// next run of the same program folder removes the folder, a run of another
// program folder leaves it alone.
TEST_F(RunFaults, AWorkFolderCutOffBeforeItsMarkerIsRemovedByItsOwnNextRun) {
  std::string mine, theirs;
  {
    WorkFolder a(program_), b(root_ + "/other-program");
    for (WorkFolder* folder : {&a, &b}) std::filesystem::remove(folder->Path() + "/" + kWorkFolderMarker);
    // Copies survive the objects, as after a kill.
    mine = a.Path() + "x";
    theirs = b.Path() + "x";
    std::filesystem::copy(a.Path(), mine);
    std::filesystem::copy(b.Path(), theirs);
  }
  EXPECT_EQ(RemoveRunLeftovers(program_), 1);
  EXPECT_FALSE(std::filesystem::exists(mine));
  EXPECT_TRUE(std::filesystem::exists(theirs));
}

// A run killed while it wrote a line of the journal of forwarded IDs, then a
// run killed after remembering one more document: the journal the third run
// merges still holds that document.
TEST(ForwardedIdsJournal, ALineTornByAnEarlierRunDoesNotSwallowTheNextOne) {
  const std::string folder = os::createTempFolder("journal");
  WriteFile(folder + "/" + kRcvdIdJournalFile, "12,20240510\n16,2024");
  {
    memtable::TjexMemTable table;
    memtable::SetupRcvdIdTable(table);
    ForwardedIds ids(table, folder);
    EXPECT_EQ(ids.MergeJournal(), 1);
    ids.Remember("20", "20240512");
  }
  memtable::TjexMemTable table;
  memtable::SetupRcvdIdTable(table);
  ForwardedIds ids(table, folder);
  EXPECT_EQ(ids.MergeJournal(), 2);
  EXPECT_TRUE(ids.Contains("12"));
  EXPECT_TRUE(ids.Contains("20"));
  EXPECT_FALSE(ids.Contains("16"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parvane::forwarder::testing
