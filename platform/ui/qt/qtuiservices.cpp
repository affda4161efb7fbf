/*
 * Shows the UI services' boxes, file dialog and tray icon with Qt widgets. Captions, prompts and
 * box texts come in as CP932 and are converted at this boundary, while paths and program arguments
 * are taken as UTF-8. The dialogs block in exec(), whose nested event loop also runs calls queued
 * by other threads, through the wake hook that the constructor installs and the destructor clears.
 * Tray clicks go from Qt's signal to the TrayIcon base class, which calls back into PopUp and
 * Update here.
 */
#include "platform/ui/qt/qtuiservices.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QIcon>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

#include "platform/classlib/exception.h"
#include "platform/classlib/thread.h"
#include "platform/text/cp932.h"

namespace parvane::ui {

namespace {

QString fromCp932(std::string_view text) { return QString::fromStdU16String(text::cp932ToUtf16(text)); }
std::string toCp932(const QString& text) { return text::utf16ToCp932(text.toStdU16String()); }

QMessageBox::StandardButton standardButton(int id) {
  switch (id) {
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    // IDOK and any id not listed map to Ok.
    default: return QMessageBox::Ok;
  }
}

QMessageBox::Icon boxIcon(std::uint32_t flags) {
  // The mask keeps only the icon bits, so MB_YESNO | MB_ICONQUESTION is matched as
  // MB_ICONQUESTION.
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// icon_ stays null when the desktop has no tray; Update then does nothing, and the state lives on
// in the base class alone.
class QtTrayIcon : public TrayIcon {
 public:
  explicit QtTrayIcon(QtUiServices& services) {
    // Holds the services by reference, so they must outlive this icon.
    OnError = [&services](std::exception_ptr error) { services.ShowException(error); };
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setIcon(ShownImage());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      switch (reason) {
        case QSystemTrayIcon::Trigger: Clicked(MouseButton::Left); break;
        case QSystemTrayIcon::Context: Clicked(MouseButton::Right); break;
        case QSystemTrayIcon::MiddleClick: Clicked(MouseButton::Middle); break;
        case QSystemTrayIcon::DoubleClick: DoubleClicked(); break;
        default: break;
      }
    });
  }

 protected:
  void Update() override {
    if (!icon_) return;
    icon_->setToolTip(fromCp932(Tip()));
    icon_->setIcon(ShownImage());
    // Shown last, when the tip and picture are already in place.
    icon_->setVisible(Visible());
  }

  // The set picture, else the application's icon.
  QIcon ShownImage() const {
    QPixmap picture;
    // loadFromData detects the image format itself and returns false for bytes it cannot read,
    // which then fall through to the application's icon.
    if (!Image().empty() &&
        picture.loadFromData(reinterpret_cast<const uchar*>(Image().data()), static_cast<uint>(Image().size()))) {
      return QIcon(picture);
    }
    QIcon image = QApplication::windowIcon();
    if (image.isNull()) image = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return image;
  }

  void PopUp(MouseButton button) override {
    QMenu menu;
    for (const TrayMenuItem& item : Menu(button)) {
      if (item.caption == "-") {
        menu.addSeparator();
      } else {
        // Copied because the slot runs inside exec(), when the loop and its item reference are
        // gone.
        auto onClick = item.onClick;
        QObject::connect(menu.addAction(fromCp932(item.caption)), &QAction::triggered, [this, onClick] {
          if (onClick) Guard(onClick);
        });
      }
    }
    // Blocks until the menu closes, which is why the menu can be a local object.
    menu.exec(QCursor::pos());
  }

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace

QtUiServices::QtUiServices() {
  // The cast also fails for a plain QCoreApplication, which cannot show widgets.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    throw classlib::Exception(std::string("The Qt UI services need a QApplication"));
  }
  // A queued call wakes the event loop, which then runs the queue.
  classlib::SetWakeMainThread([] {
    // The queued connection posts to the application object's thread, so the queue runs there
    // whichever thread made the wake call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { classlib::RunSynchronizedCalls(); },
                              Qt::QueuedConnection);
  });
}

// From here on a queued call posts nothing to Qt, whose application object may be destroyed next.
QtUiServices::~QtUiServices() { classlib::SetWakeMainThread({}); }

int QtUiServices::MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) {
  // Box texts part their lines with CR alone as often as with CR LF; a Qt
  // label breaks only at LF.
  QString shown = fromCp932(text);
  // CR LF must go first; replacing CR alone before it would turn each CR LF into two breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QMessageBox box(boxIcon(flags), fromCp932(caption), shown, QMessageBox::NoButton, QApplication::activeWindow());
  for (int id : MessageBoxButtons(flags)) box.addButton(standardButton(id));
  // The default and escape buttons are looked up among those already added, so this must follow
  // the loop above.
  box.setDefaultButton(standardButton(MessageBoxDefaultButton(flags)));
  box.setEscapeButton(box.button(standardButton(MessageBoxEscapeButton(flags))));
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked != nullptr) {
    // standardButton has no inverse, so the same ids are tried again until one leads to the
    // clicked button.
    for (int id : MessageBoxButtons(flags)) {
      if (box.button(standardButton(id)) == clicked) return id;
    }
  }
  // Without a clicked button the box counts as dismissed.
  return MessageBoxEscapeButton(flags);
}

// value is both the text first shown and the result; it is written only when the user accepts.
bool QtUiServices::InputQuery(std::string_view caption, std::string_view prompt, std::string& value) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(fromCp932(caption));
  dialog.setLabelText(fromCp932(prompt));
  dialog.setTextValue(fromCp932(value));
  if (dialog.exec() != QDialog::Accepted) return false;
  // Typed characters that CP932 cannot hold are lost here: a euro sign comes back as "?".
  value = toCp932(dialog.textValue());
  return true;
}

// Follows the same contract as InputQuery, with the typed text masked.
bool QtUiServices::PasswordQuery(std::string_view caption, std::string_view prompt, std::string& value) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(fromCp932(caption));
  dialog.setLabelText(fromCp932(prompt));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(fromCp932(value));
  if (dialog.exec() != QDialog::Accepted) return false;
  value = toCp932(dialog.textValue());
  return true;
}

// Title and filter are CP932, but initialFolder and fileName are UTF-8 in both directions.
// fileName preselects a file if not empty and changes only when the user accepts.
bool QtUiServices::OpenFileDialog(std::string_view title, std::string_view filter, const std::string& initialFolder,
                                  std::string& fileName) {
  // "name|pattern|name|pattern" becomes Qt's "name (pattern);;name (pattern)".
  QStringList parts = fromCp932(filter).split(u'|');
  QStringList filters;
  // "Text|*.txt|All|*.*" gives "Text (*.txt)" and "All (*.*)". A last part without a partner is
  // dropped, and an empty filter yields one part and so no filters.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
  QFileDialog dialog(QApplication::activeWindow(), fromCp932(title), QString::fromStdString(initialFolder));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Keeps the user from changing folders and files through the dialog; it says nothing about how
  // the chosen file is opened later.
  dialog.setOption(QFileDialog::ReadOnly);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!fileName.empty()) dialog.selectFile(QString::fromStdString(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().front().toStdString();
  return true;
}

void QtUiServices::ProcessMessages() {
  QCoreApplication::processEvents();
  // Runs the queue directly as well, so a call whose wake event has not been delivered yet need
  // not wait for the next round.
  classlib::RunSynchronizedCalls();
}

bool QtUiServices::StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  // The arguments go to the program as a list, with no shell to split or expand them. True means
  // that it started, not that it succeeded.
  return QProcess::startDetached(QString::fromStdString(program), list);
}

bool QtUiServices::OpenDocument(const std::string& path) {
  // fromLocalFile keeps characters such as # and % as part of the path instead of reading them as
  // URL syntax.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::unique_ptr<TrayIcon> QtUiServices::CreateTrayIcon() { return std::make_unique<QtTrayIcon>(*this); }

}  // namespace parvane::ui
