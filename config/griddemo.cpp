// A window with the enhanced grid over the demo table; the corner cell opens
// the option menu, whose print, query, column, export and layout items open the
// grid's dialogs. Cells edit in place; a memo cell's popup is the field viewer.
#include <QApplication>
#include <QMenu>

#include "config/griddemo_data.h"
#include "platform/os/registry.h"
#include "platform/ui/qt/qtuiservices.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  parvane::ui::QtUiServices services;
  parvane::os::Registry registry;
  auto demo = parvane::config::MakeGridDemo(/*editable=*/true);
  parvane::config::InstallGridDemoTools(*demo, services, registry);
  demo->grid->setWindowTitle(QStringLiteral("Enhanced grid demo"));
  demo->grid->show();
  if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--menu"))
    QMetaObject::invokeMethod(
        demo->grid.get(),
        [&] {
          demo->grid->activateWindow();
          demo->grid->OptionMenu()->setTitle(QStringLiteral("Grid options"));
          demo->grid->OptionMenu()->setWindowTitle(QStringLiteral("Grid options"));
          demo->grid->OpenOptionMenu(demo->grid->mapToGlobal(QPoint(6, 6)));
        },
        Qt::QueuedConnection);
  return app.exec();
}
