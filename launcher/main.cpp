// PARVANE, the launcher. It has no window: a message box is the only thing it
// may show, through Qt when a display is there, else on stderr. The window
// system is started only when a box is actually shown.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qtuiservices.h"

using namespace parvane;

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<QApplication> application;
  std::unique_ptr<ui::UiServices> services;
  auto ui = [&]() -> ui::UiServices& {
    if (!services) {
      if (ui::DisplayAvailable()) {
        application = std::make_unique<QApplication>(argc, argv);
        services = std::make_unique<ui::QtUiServices>();
      } else {
        services = std::make_unique<ui::HeadlessUiServices>();
      }
    }
    return *services;
  };
  try {
    return launcher::LauncherMain(ui, arguments);
  } catch (const std::exception& e) {
    ui().ShowException(e);
    return launcher::kNotStartedStatus;
  }
}
