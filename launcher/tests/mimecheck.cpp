// Prints the MIME type Qt's MIME database gives each file name on the command
// line, one a line: an independent reader of the shared-mime-info registration.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QMimeDatabase database;
  for (int i = 1; i < argc; ++i) {
    const QMimeType type = database.mimeTypeForFile(QString::fromLocal8Bit(argv[i]), QMimeDatabase::MatchExtension);
    std::printf("%s\n", type.name().toUtf8().constData());
  }
  return 0;
}
