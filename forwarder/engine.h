#pragma once
// The forwarding run of PARVANEMAIN: start-up (settings, the three data
// tables, the after-processing script), the start action that picks the mode
// (configuration missing, open-document, forwarding with an optional send
// mode), and the end of run. Everything shown goes through UiServices, and
// the rooms of the run come from RunParts, so a test runs a whole run
// in-process.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forwarder/forwardedids.h"
#include "forwarder/runparts.h"
#include "mailtext/taskbar.h"
#include "mailtext/writelog.h"
#include "platform/ui/uiservices.h"

namespace parvane::forwarder {

// The exit status of PARVANEMAIN, so cron and systemd timers see failures.
enum class RunStatus {
  Normal = 0,
  Abnormal = 1,       // a failure was logged (reported, or its report suppressed)
  NotConfigured = 2,  // no output is switched on
  Busy = 3,           // another forwarding run holds the program folder
};

struct EngineServices {
  ui::UiServices* ui = nullptr;
  RunParts* parts = nullptr;
  // The fixed waits of the run (after starting another program).
  std::function<void(std::chrono::milliseconds)> sleep;
  // One line for the person for each failure that ends the run or leaves a
  // document behind (main: stderr); empty: not told.
  NoticeWriter notice;
};

class ForwardingEngine {
 public:
  ForwardingEngine(EngineServices services, std::string programFolder, std::string programPath,
                   std::vector<std::string> arguments);
  ~ForwardingEngine();

  // Start-up: reads PARVANE.ini, loads the data tables and the
  // after-processing script. A failure is shown in the error box and the run
  // goes on with what was read.
  void Create();
  // The start action: runs the mode and the end of run.
  RunStatus Start();

 private:
  class CountingReporter;

  struct DataFile {
    memtable::TjexMemTable* table;
    const char* name;
    bool loaded = true;  // false: it exists and did not load; it is never written this run
    std::string failure;
  };

  void LoadDataFile(DataFile& file);
  bool ReportDataFileFailures();
  void ReportAbend(std::string_view subject, const std::string& message);
  // A failure that ends the run: always in the trace log, and told.
  void RunStopped(std::exception_ptr error);
  void StartConfiguration();
  void ForwardingMode();
  void OpenDocumentMode();
  void EndOfRun();
  void EndOfRunFailed(const std::string& message);
  void SaveDataFile(DataFile& file, std::string_view event);
  std::string DataFilePath(const char* name) const;
  std::string J(std::u16string_view text) const;

  EngineServices services_;
  mailtext::TLOG log_;
  RunLog runLog_;
  RunContext run_;
  DataFile adrsNamesFile_;
  DataFile adrsFile_;
  DataFile rcvdIdFile_;
  std::unique_ptr<ForwardedIds> forwardedIds_;
  std::unique_ptr<RunScripts> scripts_;
  std::unique_ptr<PassOutputs> outputs_;
  std::unique_ptr<AbendReporter> reporter_;
  std::unique_ptr<mailtext::TTaskBar> taskBar_;
  bool abnormal_ = false;      // a failure was logged this run
  bool reportMade_ = false;    // a report went out or was suppressed: keep [ABENDLOG]
};

// The title of the run: "Parvane  Ver " and the version.
std::string RunTitle();

}  // namespace parvane::forwarder
