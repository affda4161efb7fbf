/*
 * Drives one run of the forwarder from start-up to clean-up. Create reads the settings, loads the
 * data tables and makes the script hosts; Start then checks that an output is configured, sets up
 * the Notes password, builds the outputs and the reporter, and either runs the forwarding pass or
 * shows a single document. EndOfRun undoes the password set-up and saves the tables. The stages
 * share run_, whose step code tells where a failure happened, while abnormal_ decides the returned
 * status and reportMade_ whether the stored abend entry is kept. Create has to come before Start,
 * which works from its settings and script hosts.
 */
#include "forwarder/engine.h"

#include <cstdio>

#include "forwarder/abendreport.h"
#include "forwarder/mailtext.h"
#include "forwarder/opendocument.h"
#include "forwarder/pass.h"
#include "forwarder/personnotice.h"
#include "forwarder/exceptiontext.h"
#include "forwarder/workfolder.h"
#include "memtable/datafiles.h"
#include "notes/database.h"
#include "notes/password.h"
#include "platform/classlib/datetime.h"
#include "platform/os/paths.h"
#include "platform/os/programnames.h"
#include "platform/text/cp932.h"
#include "settings/settingsfile.h"

namespace parvane::forwarder {

namespace {

std::string Hex8(unsigned value) {
  // Eight digits and the terminating NUL: 0x1A2B gives "00001A2B".
  char out[9];
  std::snprintf(out, sizeof out, "%08X", value);
  return out;
}

}  // namespace

std::string RunTitle() { return std::string("Parvane  Ver ") + kParvaneVersion; }

bool IsSendMode(const std::vector<std::string>& arguments) { return SendModeMailFile(arguments).has_value(); }

// The first entry is not looked at; an empty second one counts as no document.
bool IsOpenDocumentMode(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && !arguments[1].empty();
}

// Every report of the run goes through here, so the end of run knows that
// [ABENDLOG] now holds this run's step and must be kept.
class ForwardingEngine::CountingReporter : public AbendReporter {
 public:
  CountingReporter(ForwardingEngine& engine, AbendReporter& inner) : engine_(engine), inner_(inner) {}
  // The run counts as abnormal even if the inner reporter throws, but reportMade_ is set only once
  // it has returned.
  void SendAbendMail(std::string_view subject, std::string_view message) override {
    engine_.abnormal_ = true;
    inner_.SendAbendMail(subject, message);
    engine_.reportMade_ = true;
  }

 private:
  ForwardingEngine& engine_;
  AbendReporter& inner_;
};

ForwardingEngine::ForwardingEngine(EngineServices services, std::string programFolder, std::string programPath,
                                   std::vector<std::string> arguments)
    : services_(std::move(services)),
      runLog_(log_),
      adrsNamesFile_{&run_.adrsNames, memtable::kAdrsNameFile, true, {}},
      adrsFile_{&run_.adrs, memtable::kAdrsFile, true, {}},
      rcvdIdFile_{&run_.rcvdIds, memtable::kRcvdIdFile, true, {}} {
  run_.programFolder = std::move(programFolder);
  run_.programPath = std::move(programPath);
  run_.arguments = std::move(arguments);
  run_.log = &runLog_;
  run_.notice = services_.notice;
  // Logging stays off until Create has read the settings, which decide whether it is turned on.
  log_.Enabled = false;
  log_.FileName = "debug.log";
  log_.MakeHIBETU_Flg = true;
  log_.OutputMiliSec_Flg = false;
  // If Create cannot read the settings, Start works with these defaults.
  run_.settings = settings::MainDefaults();
  memtable::SetupAdrsNameTable(run_.adrsNames, memtable::AdrsNameUse::Forwarding);
  memtable::SetupAdrsTable(run_.adrs);
  memtable::SetupRcvdIdTable(run_.rcvdIds);
}

ForwardingEngine::~ForwardingEngine() = default;

std::string ForwardingEngine::J(std::u16string_view text) const { return text::cp932(text); }

std::string ForwardingEngine::DataFilePath(const char* name) const { return os::joinPath(run_.programFolder, name); }

void ForwardingEngine::LoadDataFile(DataFile& file) {
  const std::string path = DataFilePath(file.name);
  // A missing file is no failure: the table stays empty, loaded stays true, and EndOfRun may
  // create the file.
  if (!os::fileExists(path)) return;
  try {
    file.table->LoadCsvFile(path);
    file.table->First();
  } catch (const std::exception& e) {
    // What was read is dropped and the file is left as it is: a run must not
    // replace a file it could not read with a shorter table.
    file.loaded = false;
    file.failure = path + ": " + ExceptionText(e);
    file.table->Close();
    file.table->Open();
    runLog_.ForceLog(J(u"エラー"), file.failure);
  }
}

void ForwardingEngine::Create() {
  const std::string title = RunTitle();
  services_.ui->SetTitle(title);
  taskBar_ = std::make_unique<mailtext::TTaskBar>(*services_.ui);
  taskBar_->SetEnableTaskBar(false);
  taskBar_->SetEnableTaskTray(true);
  taskBar_->SetTips(title);
  taskBar_->Loaded();
  // The icon shows before the run blocks on Notes, files and sockets.
  services_.ui->ProcessMessages();
  try {
    settings::ConfigureSettingsStore(run_.store);
    run_.settings = settings::ReadMainSettings(run_.store);
    log_.Enabled = run_.settings.Log;
    LoadDataFile(adrsNamesFile_);
    LoadDataFile(adrsFile_);
    if (run_.settings.RcvdId) {
      LoadDataFile(rcvdIdFile_);
      // The journal is merged only into a table that was read. After a failed load forwardedIds_
      // stays null, and with it the journal stays untouched on disk.
      if (rcvdIdFile_.loaded) {
        forwardedIds_ = std::make_unique<ForwardedIds>(run_.rcvdIds, run_.programFolder);
        forwardedIds_->MergeJournal();
      }
    }
    // Assigned before LoadAfterScript, so that an unreadable script file still leaves the hosts in
    // place.
    scripts_ = services_.parts->MakeScripts(run_);
    scripts_->LoadAfterScript();
  } catch (const std::exception& e) {
    services_.ui->ShowException(e);
  }
  // The pass needs its script hosts even when start-up stopped early.
  if (!scripts_) scripts_ = services_.parts->MakeScripts(run_);
}

// The message ends up in the log when there is no reporter yet or the reporter itself throws, so
// callers need not handle a failed report.
void ForwardingEngine::ReportAbend(std::string_view subject, const std::string& message) {
  abnormal_ = true;
  if (!reporter_) {
    runLog_.ForceLog(J(u"エラー"), message);
    return;
  }
  try {
    reporter_->SendAbendMail(subject, message);
    reportMade_ = true;
  } catch (...) {
    runLog_.ForceLog(J(u"エラー"), message);
  }
}

// True means the list of forwarded documents did not load. A broken address table is reported too
// and makes the run abnormal, but forwarding goes on without its rows.
bool ForwardingEngine::ReportDataFileFailures() {
  // Forwarding without the list of what was forwarded would send it all again.
  const bool stops = !rcvdIdFile_.loaded && run_.settings.RcvdId;
  for (DataFile* file : {&adrsNamesFile_, &adrsFile_, &rcvdIdFile_}) {
    if (file->loaded) continue;
    // Tell gets UTF-8, whereas the failure text is kept in CP932 for the log and the report; hence
    // the conversion here.
    run_.Tell("PARVANEMAIN: a data file does not load and is left as it is: " + text::cp932ToUtf8(file->failure) +
              (file == &rcvdIdFile_ && stops
                   ? "; the run stops so that nothing is forwarded twice: repair the file, or remove it "
                     "(the documents it lists are then forwarded again)"
                   : "; repair or remove it"));
    ReportAbend(J(u"Parvane 処理異常終了"), file->failure);
  }
  return !rcvdIdFile_.loaded;
}

// Writes the log entry and the message but leaves abnormal_ alone: callers set it themselves or
// through ReportAbend.
void ForwardingEngine::RunStopped(std::exception_ptr error) {
  runLog_.ForceLog(J(u"エラー"), "STEP=" + run_.step.Get() + ", " + ExceptionMessage(error));
  run_.Tell(RunStoppedLine(run_.step.Get(), DescribeFailure(error, run_.settings)));
}

void ForwardingEngine::StartConfiguration() {
  run_.step.Set("0010");
  runLog_.Detail(J(u"環境設定画面起動"));
  services_.ui->StartDetached(os::joinPath(run_.programFolder, os::kConfigProgramName), {});
  services_.sleep(std::chrono::milliseconds(100));
  runLog_.ForceLog(J(u"終了"), J(u"環境未設定"));
  run_.Tell(NoOutputLine(run_.programFolder));
}

RunStatus ForwardingEngine::Start() {
  const settings::ParvaneSettings& s = run_.settings;
  run_.step.Set("0000");
  runLog_.Log(J(u"開始"), std::string("Parvane Ver ") + kParvaneVersion + ", " + run_.programPath);
  // An output counts only when it is switched on and has a target. With MailBox on, an empty
  // MailBoxPath and Smtp off, both values are false and the settings window is started.
  const bool storageOn = s.MailBox && !s.MailBoxPath.empty();
  const bool smtpOn = s.Smtp && !s.SmtpHost.empty();
  if (!storageOn && !smtpOn) {
    // This return skips EndOfRun: the password add-in is not installed yet and nothing was
    // forwarded, so there is nothing to undo or save.
    StartConfiguration();
    return RunStatus::NotConfigured;
  }

  try {
    // Step codes are set before the work they stand for, since RunStopped reports the last one
    // set.
    run_.step.Set("0100");
    runLog_.Log("Notes", J(u"パスワード設定"));
    notes::InstallPasswordAddin(os::joinPath(run_.programFolder, os::kPasswordAddinName));
    notes::SetNotesPassword(s.Pass, false);
    // The reporter is built on the outputs, so a failure of either drops both. The work is then
    // skipped, but EndOfRun still runs and the status is Abnormal.
    try {
      outputs_ = services_.parts->MakeOutputs(run_);
      reporter_ = services_.parts->MakeAbendReporter(run_, *outputs_);
    } catch (...) {
      // No output can carry a report: the log is the last resort.
      RunStopped(std::current_exception());
      abnormal_ = true;
      reporter_.reset();
      outputs_.reset();
    }
    if (outputs_) {
      if (run_.OpenDocumentMode()) {
        OpenDocumentMode();
      } else {
        ForwardingMode();
      }
    }
  } catch (...) {
    RunStopped(std::current_exception());
    ReportAbend(J(u"Parvane 処理異常終了"), ExceptionMessage(std::current_exception()));
  }
  EndOfRun();
  return abnormal_ ? RunStatus::Abnormal : RunStatus::Normal;
}

void ForwardingEngine::ForwardingMode() {
  const settings::ParvaneSettings& s = run_.settings;
  // Checked before any leftovers are touched, so a run that must stop changes nothing in the
  // program folder at this point.
  if (ReportDataFileFailures() && s.RcvdId) return;
  RemoveRunLeftovers(run_.programFolder);
  outputs_->RecoverLeftovers();

  notes::TNotesDatabase mailDb;
  try {
    run_.step.Set("0300");
    if (s.MailDbSelect) {
      run_.step.Set("0310");
      runLog_.Log("Notes", "OpenMailBox");
      mailDb.OpenMail();
    } else {
      run_.step.Set("0320");
      runLog_.Log("Notes", "OpenMailBox(" + s.MailDbPath1 + ", " + s.MailDbPath2 + ")");
      mailDb.Open(s.MailDbPath1, s.MailDbPath2);
    }
    const DBREPLICAINFO info = mailDb.GetReplicaInfo();
    // The second word goes first: Innards {0x1B, 0x49250010} is logged as "49250010:0000001B".
    runLog_.Log("Notes", "MailBox=" + Hex8(info.ID.Innards[1]) + ":" + Hex8(info.ID.Innards[0]));
    runLog_.Log("Notes", "NSFDbGetBuildVersion=" + std::to_string(mailDb.GetBuildVersion()));
  } catch (...) {
    const std::string message = ExceptionMessage(std::current_exception());
    runLog_.ForceLog(J(u"エラー"), message);
    const std::string database =
        s.MailDbSelect ? std::string("(the mail file notes.ini names)") : s.MailDbPath1 + "!!" + s.MailDbPath2;
    run_.Tell(RunStoppedLine(run_.step.Get(), "the mail database " + text::cp932ToUtf8(database) +
                                                  " cannot be opened: " + DescribeFailure(std::current_exception(),
                                                                                          s) +
                                                  "; check MAILDBSELECT, MAILDBPATH1 (server) and MAILDBPATH2 "
                                                  "(file) in PARVANE.ini"));
    ReportAbend(J(u"Parvane 処理異常終了"), message);
    // Returns instead of rethrowing, because the handler in Start would log and report the same
    // failure again.
    return;
  }

  run_.step.Set("0400");
  // The pass reports through this wrapper, so its reports reach abnormal_ and reportMade_.
  // Wrapper, environment and database live on this stack frame and outlast the pass.
  CountingReporter reporter(*this, *reporter_);
  PassEnvironment environment;
  environment.run = &run_;
  environment.mailDb = &mailDb;
  environment.parts = services_.parts;
  environment.outputs = outputs_.get();
  environment.reporter = &reporter;
  environment.scripts = scripts_.get();
  // Null when RCVDID handling is switched off.
  environment.forwardedIds = forwardedIds_.get();
  const PassResult result = ForwardingPass(environment).Run();
  // The pass can reach its end although single documents failed; one such document is enough for
  // an abnormal status.
  if (result.endedByError || result.failedDocuments > 0) abnormal_ = true;
  runLog_.Log("Notes", "CloseMailBox");
  try {
    mailDb.Close();
  } catch (...) {
  }
}

void ForwardingEngine::OpenDocumentMode() {
  run_.step.Set("0200");
  try {
    ShowDocumentByUniversalId(run_, *services_.ui, services_.sleep);
  } catch (...) {
    RunStopped(std::current_exception());
    ReportAbend(J(u"Parvane 処理異常終了"), ExceptionMessage(std::current_exception()));
  }
}

void ForwardingEngine::SaveDataFile(DataFile& file, std::string_view event) {
  runLog_.Log(event, "");
  file.table->SaveCsvFile(DataFilePath(file.name), memtable::kDataFileSaveFlags);
}

// Does not throw, so the remaining steps of EndOfRun still take place. Start reads abnormal_ after
// EndOfRun, so a failure this late still changes the status.
void ForwardingEngine::EndOfRunFailed(const std::string& message) {
  runLog_.ForceLog(J(u"エラー"), message);
  run_.Tell("PARVANEMAIN: the end of the run failed: " + text::cp932ToUtf8(message));
  abnormal_ = true;
}

void ForwardingEngine::EndOfRun() {
  runLog_.Log("Notes", J(u"パスワード設定解除"));
  try {
    notes::UninstallPasswordAddin();
  } catch (const std::exception& e) {
    EndOfRunFailed(ExceptionText(e));
  }
  // Reached even when removing the add-in failed, as that error was caught above.
  notes::RemoveNotesPasswordBlock();
  // The tables only ever gain rows after a mail went out, and the run lock
  // keeps other runs away, so they are saved after every run, also after an
  // abnormal end and in a send-mode run.
  const auto save = [&](DataFile& file, std::u16string_view event, const std::function<void()>& before) {
    // A table that did not load must not overwrite its file, and an empty one writes none. Both
    // cases return false, which keeps the journal.
    if (!file.loaded || file.table->RecordCount() == 0) return false;
    try {
      // Inside the try, so a failed purge also prevents the save and leaves file and journal as
      // they were.
      if (before) before();
      SaveDataFile(file, J(event));
      return true;
    } catch (const std::exception& e) {
      EndOfRunFailed(DataFilePath(file.name) + ": " + ExceptionText(e));
      return false;
    }
  };
  save(adrsNamesFile_, u"公開アドレス帳ファイル名登録", nullptr);
  save(adrsFile_, u"アドレス変換テーブル登録", nullptr);
  if (run_.settings.RcvdId && forwardedIds_) {
    const bool saved = save(rcvdIdFile_, u"転送済みIDテーブル登録", [&] {
      // The cut-off is four days back: a run on 10 May 2024 passes "20240506". Purging just before
      // the save keeps the file from growing without end.
      forwardedIds_->PurgeBefore(classlib::FormatDateTime("yyyymmdd", classlib::Date() - 4));
    });
    // Only once the table is on disk does the journal become redundant.
    if (saved) forwardedIds_->DropJournal();
  }
  // A run without a report clears the entry an earlier run left behind; after a report the entry
  // belongs to this run and stays.
  if (!reportMade_ && !run_.step.AbendReported()) {
    try {
      settings::EraseAbendLog(run_.store);
    } catch (const std::exception& e) {
      EndOfRunFailed(ExceptionText(e));
    }
  }
  runLog_.Log(J(u"終了"), "");
}

}  // namespace parvane::forwarder
