// A window with the enhanced grid over the demo table; the corner cell opens
// the option menu.
#include <QApplication>
#include <QMenu>

#include "config/griddemo_data.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto demo = parvane::config::MakeGridDemo();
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
