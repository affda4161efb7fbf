// PARVANEMAIN: one forwarding run. The program folder is locked for the run
// (a forwarding run that finds another one running ends at once; a send-mode
// or open-document run waits for it), the Notes session is started with the
// command line, and the engine runs with the Qt UI when a display is there,
// else headless, so cron and systemd timers can run it. The exit status says
// how the run ended.
#include <QApplication>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "forwarder/engine.h"
#include "forwarder/exceptiontext.h"
#include "forwarder/personnotice.h"
#include "forwarder/realparts.h"
#include "forwarder/runlock.h"
#include "mailtext/writelog.h"
#include "notes/session.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qtuiservices.h"

using namespace parvane;

namespace {

// Nothing of the settings is read yet, so the entry is written whatever the
// log setting: someone looking into a cron run must see why it did nothing.
// The trace log as the engine names it, written whatever the log setting
// (nothing of the settings is read yet): someone looking into a cron run
// must see why it did nothing.
void ForceLog(std::string_view event, std::string_view detail) {
  mailtext::TLOG log;
  log.FileName = "debug.log";
  log.MakeHIBETU_Flg = true;
  log.Enabled = true;
  try {
    log.Write(event, detail);
  } catch (const std::exception&) {
    // The program folder itself is unusable: stderr is all there is.
  }
}

void LogBusy(const std::string& folder) {
  ForceLog(text::cp932(u"終了"), text::cp932(u"実行中の転送があるため終了: ") + folder);
  forwarder::WriteNoticeToStderr("PARVANEMAIN: another run holds " + folder + "; nothing done");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string folder = os::programFolder();
  const bool waits = forwarder::IsSendMode(arguments) || forwarder::IsOpenDocumentMode(arguments);
  std::optional<os::FolderLock> lock;
  try {
    lock = waits ? forwarder::RunLock::Take(folder, forwarder::kRunLockWait) : forwarder::RunLock::TryTake(folder);
  } catch (const std::exception& e) {
    // No log entry: the log lives in that folder, and writing it would make a
    // mistyped folder.
    const std::string message = forwarder::ExceptionText(e);
    forwarder::WriteNoticeToStderr("PARVANEMAIN: the program folder " + folder +
                                   " cannot be locked for the run: " + text::cp932ToUtf8(message) +
                                   "; check that the folder exists and this user may write in it");
    return static_cast<int>(forwarder::RunStatus::Abnormal);
  }
  if (!lock) {
    LogBusy(folder);
    return static_cast<int>(forwarder::RunStatus::Busy);
  }

  std::unique_ptr<QApplication> application;
  std::unique_ptr<ui::UiServices> ui;
  if (ui::DisplayAvailable()) {
    application = std::make_unique<QApplication>(argc, argv);
    ui = std::make_unique<ui::QtUiServices>();
  } else {
    ui = std::make_unique<ui::HeadlessUiServices>();
  }
  try {
    notes::NotesSession session(std::vector<std::string>(argv, argv + argc));
    std::unique_ptr<forwarder::RunParts> parts = forwarder::MakeRealRunParts();
    forwarder::EngineServices services{ui.get(), parts.get(),
                                       [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
                                       forwarder::WriteNoticeToStderr};
    forwarder::ForwardingEngine engine(services, folder, os::programPath(), arguments);
    engine.Create();
    return static_cast<int>(engine.Start());
  } catch (const std::exception& e) {
    // The Notes session did not start: nothing else can have happened yet.
    const std::string message = forwarder::ExceptionText(e);
    ForceLog(text::cp932(u"エラー"), message);
    forwarder::WriteNoticeToStderr(forwarder::NotesDidNotStartLine(message));
    return static_cast<int>(forwarder::RunStatus::Abnormal);
  }
}
