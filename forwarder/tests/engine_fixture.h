/*
 * Lets a test run ForwardingEngine against a temporary folder tree and then check what it did.
 * SetUp builds the tree, points the environment at it and fills settings_; the test adds mails,
 * adjusts settings_ or rec_, and calls Run. Run stores the settings, starts a Notes session if
 * none is open and gives the engine a FakeParts, whose factories make the fakes for that run. The
 * fakes share rec_: switches set there before a run steer them, and results gather there. Nothing
 * empties rec_ between runs, so a second Run in the same test adds to the lists of the first.
 */
#pragma once
// A whole forwarding run in-process: a program folder with PARVANE.ini, a
// Notes data folder with a local mail file, a fixed clock, a recording UI and
// fakes for the rooms the engine calls (outputs, mail text, report, scripts).
// The fakes keep what happened in one Recorder the test reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "forwarder/engine.h"
#include "notes/database.h"
#include "notes/note.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/os/clock.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"
#include "settings/settingsfile.h"
#include "tests/filesupport.h"

namespace parvane::forwarder::testing {

struct Recorder {
  std::vector<std::string> calls;        // output calls in order
  std::vector<std::string> committed;    // the text of every committed mail
  // Still holds the text after CommitMail; the next BeginMail or an AbandonMail clears it.
  std::string current;                   // the mail being written
  std::vector<std::string> reports;      // messages of reports sent
  int suppressed = 0;                    // reports suppressed as repeats
  std::vector<NOTEID> afterScript;       // documents the after-script ran on
  // Throws from the named output call ("BeginMail", "PutMailLine",
  // "CommitMail"...) when it returns true; gets the call and the mail so far.
  std::function<bool(const std::string& call, const std::string& mail)> outputFault;
  // The trouble the fault names (storage folder, SMTP server...); none: a plain failure.
  std::optional<OutputTrouble> faultTrouble;
  std::vector<std::string> notices;      // lines told to the person
  // Looked at only after the repeat check, so a repeated failure is counted as suppressed even
  // when this is set.
  bool reportFails = false;
  bool afterScriptUnreadable = false;
  std::function<void()> duringBody;      // runs while a body is written
  // Handed over in a single PutBase64Lines call, so calls gets one entry however many lines it
  // has; empty means no call.
  std::string base64Run;                 // an attachment's Base64 lines the body ends with
  // Filled before the send-mode fake throws, so a test can read it after the failed run.
  std::string sendModeFile;
  std::string addressServer;             // given to the address conversion              // the mail file the send-mode hook got
};

// Keeps a reference to the run's settings, so StorageOn and SmtpOn answer from their current
// values; each needs both its switch and a non-empty path or host.
class FakeOutputs : public PassOutputs {
 public:
  FakeOutputs(Recorder& r, const settings::ParvaneSettings& s) : r_(r), s_(s) {}
  bool StorageOn() const override { return s_.MailBox && !s_.MailBoxPath.empty(); }
  bool SmtpOn() const override { return s_.Smtp && !s_.SmtpHost.empty(); }
  void RecoverLeftovers() override { Call("RecoverLeftovers"); }
  // The fault is asked before the text is cleared, so a fault at "BeginMail" that follows a commit
  // still sees the previous mail.
  void BeginMail(const std::vector<std::string>&, bool) override {
    Call("BeginMail");
    r_.current.clear();
  }
  // The line is appended only if the call does not fail. With "Subject: a" already written, a
  // fault on the next PutMailLine gets "Subject: a\r\n", and the failing line never reaches
  // current.
  void PutMailLine(std::string_view text) override {
    Call("PutMailLine");
    r_.current.append(text).append("\r\n");
  }
  void PutBase64Lines(std::string_view lines) override {
    Call("PutBase64Lines");
    r_.current.append(lines).append("\r\n");
  }
  // Bypasses Call: the line shows up in current but not in calls, and outputFault cannot make it
  // fail.
  void PutStorageLine(std::string_view line) override { r_.current.append(line).append("\r\n"); }
  void EndOfData() override { Call("EndOfData"); }
  void EndMail() override { Call("EndMail"); }
  // Recorded without asking outputFault, so even a fault that returns true for everything cannot
  // throw while a broken mail is being dropped.
  void AbandonMail() override {
    r_.calls.push_back("AbandonMail");
    r_.current.clear();
  }
  // A fault here throws before the push, so a failed commit leaves no entry in committed.
  void CommitMail() override {
    Call("CommitMail");
    r_.committed.push_back(r_.current);
  }
  void FinishPass() override { Call("FinishPass"); }

 private:
  // The name is recorded before the fault is asked, so the call that failed is the last one in
  // calls at the moment of the throw. faultTrouble selects the exception type: EOutputError
  // carrying the trouble, or a plain runtime_error.
  void Call(const std::string& name) {
    r_.calls.push_back(name);
    if (!r_.outputFault || !r_.outputFault(name, r_.current)) return;
    if (r_.faultTrouble) throw EOutputError(*r_.faultTrouble, "output failed at " + name);
    throw std::runtime_error("output failed at " + name);
  }
  Recorder& r_;
  const settings::ParvaneSettings& s_;
};

// Header "Subject: ..." and the plain body. A subject "header-fault" fails
// while the headers are built, "body-fault" after the first body line.
class FakeMailText : public DocumentMailText {
 public:
  FakeMailText(Recorder& r, RunContext& run) : r_(r), run_(run) {}
  std::vector<std::string> BuildHeaderLines(const MailOfDocument& mail) override {
    // Set before the item is read, so a failure in here is reported under this step; FakeReporter
    // uses the step to recognise repeats.
    run_.step.Set("0453");
    const std::string subject = text::cp932(mail.document->GetMailItem(MAIL_SUBJECT_ITEM_NUM));
    if (subject == "header-fault") throw std::runtime_error("bad header");
    return {"Subject: " + subject};
  }
  // The fault subjects throw after one body line has gone out and before EndOfData, which leaves
  // the output with a half-written mail. "attachment-fault" differs from "body-fault" only in
  // throwing EAttachmentError.
  void WriteBody(const MailOfDocument& mail, MailOutput& output) override {
    run_.step.Set("0480");
    EXPECT_TRUE(std::filesystem::is_directory(mail.workFolder));
    // The hook is taken out of the Recorder before it is called, so it runs for one body only, and
    // a body written from inside the hook does not call it again.
    if (r_.duringBody) std::exchange(r_.duringBody, nullptr)();
    output.PutMailLine(text::cp932(mail.document->GetMailItem(MAIL_BODY_ITEM_NUM)));
    if (text::cp932(mail.document->GetMailItem(MAIL_SUBJECT_ITEM_NUM)) == "body-fault") {
      throw std::runtime_error("bad body");
    }
    if (text::cp932(mail.document->GetMailItem(MAIL_SUBJECT_ITEM_NUM)) == "attachment-fault") {
      throw EAttachmentError(std::string("lost attachment"));
    }
    if (!r_.base64Run.empty()) output.PutBase64Lines(r_.base64Run);
    output.EndOfData();
  }
  void SendTitleOnlyNotice(const MailOfDocument&, MailOutput&) override {}
  std::string MboxFromLine(const MailOfDocument&) override { return "From parvane"; }

 private:
  Recorder& r_;
  RunContext& run_;
};

// Once a day per step, as [ABENDLOG] remembers it.
class FakeReporter : public AbendReporter {
 public:
  FakeReporter(Recorder& r, RunContext& run) : r_(r), run_(run) {}
  // A repeat means same step and same day. A failure at 0480 on 20240510 is reported and stored as
  // {0480, 20240510}; another at 0480 that day only raises suppressed, while a different step or
  // the next day is reported again.
  void SendAbendMail(std::string_view, std::string_view message) override {
    const std::string today = classlib::FormatDateTime("yyyymmdd", classlib::Date());
    if (settings::ReadAbendLog(run_.store) == settings::AbendLog{run_.step.Get(), today}) {
      ++r_.suppressed;
      run_.step.Set(kStepAbendReported);
      return;
    }
    // Throws before the log is written, so a report that failed is not remembered and the next
    // failure at this step is tried again.
    if (r_.reportFails) throw std::runtime_error("report failed");
    r_.reports.emplace_back(message);
    // Must come before the step is changed: afterwards Get would return kStepAbendReported, and
    // the next failure at the real step would not match the stored entry.
    settings::WriteAbendLog(run_.store, {run_.step.Get(), today});
    run_.step.Set(kStepAbendReported);
  }

 private:
  Recorder& r_;
  RunContext& run_;
};

// Runs no script; it only notes which document or server it was given.
class FakeScripts : public RunScripts {
 public:
  explicit FakeScripts(Recorder& r) : r_(r) {}
  void LoadAfterScript() override {
    if (r_.afterScriptUnreadable) throw std::runtime_error("after script unreadable");
  }
  void PrepareAddressConversion(const std::string& server) override { r_.addressServer = server; }
  void RunAfterScript(notes::TNotesDocument& document) override { r_.afterScript.push_back(document.NoteID()); }

 private:
  Recorder& r_;
};

// The objects made here keep references to the Recorder and, apart from the scripts, to the run or
// its settings, so both must outlive them.
class FakeParts : public RunParts {
 public:
  explicit FakeParts(Recorder& r) : r_(r) {}
  std::unique_ptr<PassOutputs> MakeOutputs(RunContext& run) override {
    return std::make_unique<FakeOutputs>(r_, run.settings);
  }
  std::unique_ptr<AbendReporter> MakeAbendReporter(RunContext& run, PassOutputs&) override {
    return std::make_unique<FakeReporter>(r_, run);
  }
  std::unique_ptr<RunScripts> MakeScripts(RunContext&) override { return std::make_unique<FakeScripts>(r_); }
  std::unique_ptr<DocumentMailText> MakeMailText(RunContext& run, notes::TNotesDatabase&, RunScripts&) override {
    return std::make_unique<FakeMailText>(r_, run);
  }
  // Ends in an exception every time, so a run that gets here takes the engine's failure path.
  void SendMailFileIntoNotes(RunContext&, notes::TNotesDatabase&, const std::string& mailFile) override {
    r_.sendModeFile = mailFile;
    throw std::runtime_error("send mode failed");
  }

 private:
  Recorder& r_;
};

class RecordingUi : public ui::HeadlessUiServices {
 public:
  RecordingUi() : HeadlessUiServices(out_) {
    // Each box is kept as "caption|text". The handler captures this, so the object must stay where
    // it was built.
    OnBox = [this](std::string_view caption, std::string_view text) {
      boxes.push_back(std::string(caption) + "|" + std::string(text));
    };
  }
  // Starts nothing and reports success; the arguments are not kept.
  bool StartDetached(const std::string& program, const std::vector<std::string>&) override {
    started.push_back(program);
    return true;
  }
  std::unique_ptr<ui::TrayIcon> CreateTrayIcon() override {
    auto icon = HeadlessUiServices::CreateTrayIcon();
    // Only borrowed: the caller owns the icon, so ProcessMessages relies on the icon made last
    // still being alive.
    tray_ = icon.get();
    return icon;
  }
  // What the tray showed whenever events were processed.
  void ProcessMessages() override {
    // Noted before the base class handles the events. "<no icon>" covers both an icon never made
    // and one that is hidden.
    processed.push_back(tray_ && tray_->Visible() ? tray_->Tip() : "<no icon>");
    HeadlessUiServices::ProcessMessages();
  }
  std::vector<std::string> boxes;
  std::vector<std::string> started;
  std::vector<std::string> processed;

 private:
  std::ostringstream out_;
  ui::TrayIcon* tray_ = nullptr;  // of the run that made it last
};

// Whether the text holds the part; the failure shows both.
inline ::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" not in:\n" << text;
}

// A test changes settings_ and rec_ first and calls Run afterwards; it may call Run several times
// on the same folders.
class EngineTest : public ::testing::Test {
 protected:
  static constexpr const char16_t* kUser = u"CN=Taro Yamada/O=Acme";

  void SetUp() override {
    root_ = os::createTempFolder("engine");
    program_ = root_ + "/prog";
    std::filesystem::create_directories(program_);
    std::filesystem::create_directories(root_ + "/tmp");
    std::filesystem::create_directories(root_ + "/store");
    setenv("PARVANE_REGISTRY", (root_ + "/registry.ini").c_str(), 1);
    setenv("PARVANE_HOME", program_.c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    // The process id keeps the name apart between test programs running at the same time.
    setenv("MIRETO_PWD_BLOCK", ("/parvane-engine-" + std::to_string(::getpid())).c_str(), 1);
    data_ = std::make_unique<notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(kUser);
    mail_ = std::make_unique<notesapi::fixture::DatabaseBuilder>(data_->createDatabase("mail/taro.nsf", u"Taro"));
    settings_ = settings::ConfigDefaults();
    settings_.MailDbSelect = false;
    settings_.MailBox = true;
    settings_.MailBoxPath = root_ + "/store";
    settings_.MailDbPath2 = "mail/taro.nsf";
    settings_.RcptTo = {"<to@example.com>"};
    settings_.MailFrom = "<from@example.com>";
    settings_.RcvdId = true;
    settings_.MarkAllRead = true;
    settings_.Log = true;
    clock_ = std::make_unique<os::ClockOverride>(FixedNow());
  }
  // The session ends before the tree holding its data is deleted. Run starts a session only when
  // none is open, so one left over would tie the next test to a removed data folder.
  void TearDown() override {
    clock_.reset();
    notes::EndNotesSession();
    for (const char* name : {"PARVANE_REGISTRY", "PARVANE_HOME", "TMPDIR", "MIRETO_PWD_BLOCK"}) unsetenv(name);
    std::filesystem::remove_all(root_);
  }

  // 2024-05-10 12:00 local.
  static os::TimePoint FixedNow() {
    // tm counts years from 1900 and months from 0, so 124 and 4 give May 2024. With tm_isdst at
    // -1, mktime works out summer time itself, and the result is local noon in whatever zone the
    // test runs.
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 10;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
  }

  // A plain mail from Hanako Sato to the user.
  static notesapi::fixture::Mail PlainMail(std::u16string subject, std::u16string body = u"body") {
    notesapi::fixture::Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {kUser};
    m.subject = std::move(subject);
    m.body = {std::move(body)};
    return m;
  }
  // The returned id can be compared with those in rec_.afterScript and Unread().
  NOTEID AddMail(std::u16string subject, std::u16string body = u"body") {
    return mail_->addMail(PlainMail(std::move(subject), std::move(body)));
  }

  void WriteSettings() {
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    settings::WriteConfigSettings(store, settings_);
  }

  // One run of PARVANEMAIN with the arguments after the program name.
  RunStatus Run(std::vector<std::string> arguments = {}) {
    // Written on every run, so changes made to settings_ between two runs take effect in the
    // second.
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    FakeParts parts(rec_);
    // The empty callback returns at once, so a wait the engine asks for through it costs the test
    // no time.
    EngineServices services{&ui_, &parts, [](std::chrono::milliseconds) {},
                            [this](std::string_view line) { rec_.notices.emplace_back(line); }};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", std::move(arguments));
    engine.Create();
    return engine.Start();
  }

  // Opens the mail file anew on each call, so it shows the stored state and not that of a database
  // object the engine used.
  std::vector<NOTEID> Unread() {
    notes::TNotesDatabase db;
    db.Open("", "mail/taro.nsf");
    auto collection = db.UnreadDocuments();
    std::vector<NOTEID> ids;
    for (int i = 0; i < collection->Count(); ++i) ids.push_back(collection->GetNoteID(i));
    return ids;
  }

  // Joins every file in the program folder whose name starts with "debug". Directory order is
  // unspecified, so look for parts with Holds and do not rely on the order across files; with no
  // such file the result is empty.
  std::string Log() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(program_)) {
      if (entry.path().filename().string().rfind("debug", 0) == 0) all += ReadFile(entry.path().string());
    }
    return all;
  }
  std::string Da3() const { return ReadFile(program_ + "/PARVANE.da3"); }
  std::string Ini() const { return ReadFile(program_ + "/PARVANE.ini"); }
  // Reads through a store of its own, so it shows what was really saved, such as the entry
  // FakeReporter writes.
  static settings::AbendLog StoredAbendLog() {
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    return settings::ReadAbendLog(store);
  }
  // FakeMailText converts items to CP932 in the same way, so expected Japanese text must go
  // through this before it is compared with committed mails.
  static std::string J(std::u16string_view text) { return text::cp932(text); }

  std::string root_, program_;
  // Declared before mail_, which is built from it, so the builder is destroyed first.
  std::unique_ptr<notesapi::fixture::DataFolder> data_;
  std::unique_ptr<notesapi::fixture::DatabaseBuilder> mail_;
  settings::ParvaneSettings settings_;
  std::unique_ptr<os::ClockOverride> clock_;
  Recorder rec_;
  RecordingUi ui_;
};

}  // namespace parvane::forwarder::testing
