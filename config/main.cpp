// PARVANECONFIG, the settings window. Without a display it says so on stderr
// and ends with 2: Qt would otherwise abort the program.
#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <exception>

#include "config/configwindow.h"
#include "platform/ui/qt/qtuiservices.h"

using namespace parvane;

int main(int argc, char** argv) {
  if (!ui::DisplayAvailable()) {
    std::fprintf(stderr, "PARVANECONFIG: no display (set DISPLAY or WAYLAND_DISPLAY); the settings window cannot open\n");
    return 2;
  }
  QApplication application(argc, argv);
  try {
    ui::QtUiServices services;
    config::TFRM_PARVANE_CONFIG window(services);
    if (!window.Unlock()) return 0;
    window.OnFinished = [] { QApplication::quit(); };
    if (QScreen* screen = window.screen()) window.PlaceOnScreen(screen->availableGeometry());
    window.show();
    return application.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PARVANECONFIG: %s\n", e.what());
    return 1;
  }
}
