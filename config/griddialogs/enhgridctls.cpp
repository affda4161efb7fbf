/*
 * Shows one field in a dialog as plain text, rich text or a picture, and writes changes back on
 * Ok. The constructor builds all three views hidden; Execute calls Activate, which picks one by
 * field type and fills it, then runs the dialog. Picture commands go through SetPicture, which
 * keeps the image, its bytes and the changed mark in step until Ok reads them. Ok's exceptions are
 * held in failure_ and thrown again by Execute.
 */
#include "config/griddialogs/enhgridctls.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <system_error>

#include "config/griddialogs/buttonstatusbar.h"
#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;
using cl::TFieldType;

namespace {

QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }
std::string Ansi(const QString& text) { return text::utf16ToCp932(text.toStdU16String()); }

const char* const kPictureFilter =
    "Bitmap files (*.bmp)|*.bmp|Jpeg files (*.jpg *.jpeg)|*.jpg; *.jpeg|All files (*.*)|*.*";
const char* const kBitmapFilter = "Bitmap files (*.bmp)|*.bmp|Jpeg files (*.jpg *.jpeg)|*.jpg; *.jpeg";
const char* const kTextFilter = "Text Documents (*.txt)|*.txt";

// "name|pattern|name|pattern" as a file dialog's ";;"-separated names.
QString DialogFilter(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList names;
  // Every second part is a pattern and is dropped, because Qt reads the one in the name's
  // parentheses: "Text Documents (*.txt)|*.txt" becomes "Text Documents (*.txt)".
  for (int i = 0; i < parts.size(); i += 2) names << parts[i];
  return names.join(QStringLiteral(";;"));
}

bool IsEditing(cl::TDataSet& dataSet) {
  // Insert counts as editing, so Ok doesn't call Edit on a record being added.
  return dataSet.State() == cl::TDataSetState::dsEdit || dataSet.State() == cl::TDataSetState::dsInsert;
}

std::string ImageBytes(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A null image gives an empty string.
  if (!image.isNull()) image.save(&buffer, format);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

std::string PictureCaption(const std::string& caption, std::size_t bytes) {
  // Rounds up to whole kilobytes: 1024 bytes give 1Kb, 1025 give 2Kb and 0 gives 0Kb.
  return caption + " - Bitmap Image - " + std::to_string((bytes + 1023) / 1024) + "Kb";
}

TEnhGridCtlsForm::TEnhGridCtlsForm(const std::string& caption, cl::TField* field, cl::TDataSet* dataSource,
                                   ui::UiServices& ui, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      caption_(caption), field_(field), dataSet_(dataSource), ui_(ui) {
  setObjectName(QStringLiteral("EnhGridCtlsForm"));
  setWindowTitle(Shown(caption_));
  resize(400, 400);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  // Made without a parent because setWidget hands it to the scroll area.
  DBImage = new QLabel;
  DBImage->setObjectName(QStringLiteral("DBImage"));
  ScrollBox1->setWidget(DBImage);
  ScrollBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  for (QWidget* view : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(RichEdit1),
                        static_cast<QWidget*>(ScrollBox1)})
    view->hide();

  ButtonStatusBar1 = new TButtonStatusBar(this);
  Okbtn = ButtonStatusBar1->AddButton(QStringLiteral("Okbtn"), QStringLiteral("&Ok"));
  Cancelbtn = ButtonStatusBar1->AddButton(QStringLiteral("Cancelbtn"), QStringLiteral("&Cancel"));
  SaveAsbtn = ButtonStatusBar1->AddButton(QStringLiteral("SaveAsbtn"), QStringLiteral("&Save As"));
  PrintBtn = ButtonStatusBar1->AddButton(QStringLiteral("PrintBtn"), QStringLiteral("&Print"));
  connect(Okbtn, &QPushButton::clicked, this, [this] {
    // An exception must not pass through Qt's event loop. It is kept, and closing the dialog lets
    // Execute throw it to the caller.
    try {
      Ok();
    } catch (...) {
      failure_ = std::current_exception();
      done(mrCancel);
    }
  });
  connect(Cancelbtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(SaveAsbtn, &QPushButton::clicked, this, [this] { SaveAs(); });
  connect(PrintBtn, &QPushButton::clicked, this, [this] { Print(); });

  ImageMenu = new QMenu(this);
  ImageMenu->addAction(QStringLiteral("Open..."), this, [this] { OpenPicture(); });
  ImageMenu->addAction(QStringLiteral("Save..."), this, [this] { SavePicture(); });
  ImageMenu->addSeparator();
  ImageMenu->addAction(QStringLiteral("Cut..."), this, [this] { CutPicture(); })->setData(1);
  ImageMenu->addAction(QStringLiteral("Copy..."), this, [this] { CopyPicture(); })->setData(2);
  ImageMenu->addAction(QStringLiteral("Paste..."), this, [this] { PastePicture(); })->setData(3);
  ImageMenu->addSeparator();
  ImageMenu->addAction(QStringLiteral("Clear..."), this, [this] { ClearPicture(); })->setData(4);
  // The position comes in the scroll area's coordinates, while popup wants screen ones.
  connect(ScrollBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ImageMenu->popup(ScrollBox1->mapToGlobal(at)); });

  // A replaceable step: SaveAs and SavePicture call whatever is set here. On cancel it returns
  // false and leaves fileName untouched.
  PickSaveFile = [this](const QString& title, const QString& filter, const QString& suffix, QString& fileName) {
    QFileDialog dialog(this, title, QString(), DialogFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().first();
    return true;
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  layout->addWidget(RichEdit1);
  layout->addWidget(ScrollBox1);
  // Keeps the buttons at the bottom when no view is shown. Activate gives the shown view a stretch
  // factor of 1, so it takes the free space instead.
  layout->addStretch();
  layout->addWidget(ButtonStatusBar1);
}

bool TEnhGridCtlsForm::ReadOnlyText() const {
  // Without a data set the text can't be stored, so it counts as read-only.
  return !dataSet_ || !dataSet_->CanModify() || (field_ && field_->ReadOnly());
}

// Fills and shows the view for the field's type. False means a picture couldn't be decoded and the
// dialog should not run; having no field is no failure.
bool TEnhGridCtlsForm::Activate() {
  if (!field_) return true;
  // The cast holds because the constructor installs a QVBoxLayout.
  QBoxLayout* box = static_cast<QBoxLayout*>(layout());
  switch (field_->DataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftBytes:
      shows_ = Shows::Memo;
      Memo1->setPlainText(Shown(field_->AsString()));
      Memo1->setReadOnly(ReadOnlyText());
      Memo1->show();
      box->setStretchFactor(Memo1, 1);
      break;
    case TFieldType::ftFmtMemo:
      shows_ = Shows::RichText;
      RichEdit1->setText(Shown(field_->AsString()));
      // Clears the mark so that later changes alone count as modified when Ok asks.
      RichEdit1->document()->setModified(false);
      RichEdit1->setReadOnly(ReadOnlyText());
      RichEdit1->show();
      box->setStretchFactor(RichEdit1, 1);
      break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: {
      shows_ = Shows::Picture;
      SaveAsbtn->hide();
      PrintBtn->hide();
      std::string bytes = field_->AsString();
      setWindowTitle(Shown(PictureCaption(caption_, bytes.size())));
      QImage image;
      // Empty bytes skip the decoding, so a field without a picture opens as an empty view.
      if (!bytes.empty() &&
          !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
        done(mrCancel);
        return false;
      }
      SetPicture(image, std::move(bytes));
      // SetPicture marks every picture as changed, so the mark is taken back for the one just
      // loaded from the field.
      pictureChanged_ = false;
      ScrollBox1->show();
      box->setStretchFactor(ScrollBox1, 1);
      break;
    }
    default:
      break;
  }
  return true;
}

int TEnhGridCtlsForm::Execute() {
  if (!Activate()) return mrCancel;
  int result = exec();
  // The exchange empties failure_ before the throw, so a later Execute doesn't throw the same
  // exception again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return result;
}

void TEnhGridCtlsForm::Ok() {
  // Checked before anything is written; the Ok button's handler catches it.
  if (!dataSet_) throw cl::Exception("Datasource Not Assigned");
  if (field_ && (shows_ == Shows::Memo || shows_ == Shows::RichText) && !ReadOnlyText()) {
    // An unchanged rich text is not rewritten: its stored form stays as it is.
    const bool richChanged = shows_ == Shows::RichText && RichEdit1->document()->isModified();
    if (shows_ == Shows::Memo || richChanged) {
      // Memo text is written even when unchanged, so Ok on a writable memo puts the data set into
      // edit state.
      if (!IsEditing(*dataSet_)) dataSet_->Edit();
      // Text is stored as code page 932, rich text in its HTML form.
      field_->SetAsString(Ansi(shows_ == Shows::Memo ? Memo1->toPlainText() : RichEdit1->toHtml()));
    }
  } else if (field_ && shows_ == Shows::Picture && IsEditing(*dataSet_) && pictureChanged_) {
    // A picture gets here if it was changed and the data set was already in edit or insert state;
    // unlike text, it starts no edit. Empty bytes come from Cut or Clear.
    if (pictureBytes_.empty())
      field_->Clear();
    else
      field_->SetAsString(pictureBytes_);
  }
  // Nothing is posted: a started edit stays open for the caller.
  done(mrYes);
}

// Escape and the window's close button come this way and give the same result as Cancel.
void TEnhGridCtlsForm::reject() { done(mrCancel); }

QStringList TEnhGridCtlsForm::TextLines() const {
  QString text = shows_ == Shows::RichText ? RichEdit1->toPlainText() : Memo1->toPlainText();
  QStringList lines = text.split(QLatin1Char('\n'));
  // A final line break adds no line: "a\nb\n" gives two lines, and an empty text gives none.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

void TEnhGridCtlsForm::Saved(const QString& fileName) {
  ui_.MessageBox(Ansi(fileName) + " Saved !", Ansi(windowTitle()), ui::MB_OK | ui::MB_ICONINFORMATION);
}

void TEnhGridCtlsForm::ErrorBox(const std::string& text) {
  ui_.MessageBox(text, "Error", ui::MB_OK | ui::MB_ICONERROR);
}

void TEnhGridCtlsForm::SaveAs() {
  QString fileName;
  if (!PickSaveFile || !PickSaveFile(QStringLiteral("Save Text As"), QString::fromLatin1(kTextFilter),
                                     QStringLiteral("txt"), fileName))
    return;
  std::string bytes;
  // Every line gets a CR LF, the last included, so the file ends with a line break; an empty text
  // makes an empty file.
  for (const QString& line : TextLines()) bytes += Ansi(line) + "\r\n";
  try {
    os::replaceFile(fileName.toStdString(), bytes);
  } catch (const std::system_error& e) {
    // A failed write is reported here and skips the "Saved" message.
    ErrorBox(Ansi(fileName) + ": " + e.what());
    return;
  }
  Saved(fileName);
}

bool TEnhGridCtlsForm::DefaultChoosePrinter(QPrinter& printer) {
  // Checked first so that the user gets a reason instead of a dialog with nothing to choose.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    ErrorBox("No printer is installed, so the text cannot be printed.");
    return false;
  }
  QPrintDialog dialog(&printer, this);
  return dialog.exec() == QDialog::Accepted;
}

// The lines one under the other in the memo's font, page after page.
void TEnhGridCtlsForm::PrintLines(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    ErrorBox("Error Printing Text.");
    return;
  }
  painter.setFont(Memo1->font());
  // Measured for the printer, whose resolution differs from the screen's; screen metrics would
  // space the lines wrongly.
  const QFontMetricsF metrics(painter.font(), &printer);
  const double lineHeight = metrics.lineSpacing();
  double y = 0;
  for (const QString& line : TextLines()) {
    // On a page 100 high with lines of 40, two lines fit at 0 and 40, and the third, ending at
    // 120, starts a new page. The test for y > 0 prevents a blank page before a line taller than
    // the page.
    if (y + lineHeight > printer.height() && y > 0) {
      if (!printer.newPage()) {
        ErrorBox("Error Printing Text.");
        // Leaves the loop, not the method, so painter.end still closes the job.
        break;
      }
      y = 0;
    }
    // drawText places the baseline, so the ascent is added to keep the line's top at y.
    painter.drawText(QPointF(0, y + metrics.ascent()), line);
    y += lineHeight;
  }
  painter.end();
}

void TEnhGridCtlsForm::Print() {
  QPrinter printer(QPrinter::HighResolution);
  // A set ChoosePrinter takes the place of the print dialog; false from either one ends printing.
  const bool chosen = ChoosePrinter ? ChoosePrinter(printer) : DefaultChoosePrinter(printer);
  if (!chosen) return;
  if (shows_ == Shows::RichText) {
    printer.setDocName(windowTitle());
    // The document lays out its own pages and keeps its formatting, which PrintLines would lose.
    RichEdit1->document()->print(&printer);
  } else {
    PrintLines(printer);
  }
}

// The one place where the picture changes, so view, image and bytes agree. The bytes are what Ok
// stores, while the image serves display, saving and copying.
void TEnhGridCtlsForm::SetPicture(const QImage& image, std::string bytes) {
  picture_ = image;
  pictureBytes_ = std::move(bytes);
  pictureChanged_ = true;
  DBImage->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
  // The scroll area doesn't resize its widget, so the label must take the pixmap's size for the
  // scroll range to fit.
  DBImage->adjustSize();
}

void TEnhGridCtlsForm::OpenPicture() {
  std::string fileName;
  if (!ui_.OpenFileDialog("Load Picture File", kPictureFilter, "", fileName)) return;
  QFile file(QString::fromStdString(fileName));
  QByteArray bytes;
  // A file that can't be opened leaves bytes empty; decoding then fails and the same error box
  // covers both cases.
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  QImage image;
  if (!image.loadFromData(bytes)) {
    ErrorBox(Ansi(QString::fromStdString(fileName)) + " is not a picture that can be loaded.");
    return;
  }
  // The file's own bytes go into the field, not a re-encoding.
  SetPicture(image, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TEnhGridCtlsForm::SavePicture() {
  QString fileName;
  if (picture_.isNull() || !PickSaveFile ||
      !PickSaveFile(QStringLiteral("Save Bitmap As"), QString::fromLatin1(kBitmapFilter), QStringLiteral("bmp"),
                    fileName))
    return;
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  // The suffix picks the format, in any letter case: "a.JPG" is written as JPEG, and any other
  // suffix as a bitmap.
  const char* format = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? "JPG" : "BMP";
  try {
    os::replaceFile(fileName.toStdString(), ImageBytes(picture_, format));
  } catch (const std::system_error& e) {
    ErrorBox(Ansi(fileName) + ": " + e.what());
    return;
  }
  Saved(fileName);
}

void TEnhGridCtlsForm::CopyPicture() {
  // Without a picture the clipboard keeps what it had.
  if (!picture_.isNull()) QApplication::clipboard()->setImage(picture_);
}

void TEnhGridCtlsForm::CutPicture() {
  if (picture_.isNull()) return;
  // The copy must come first, because ClearPicture empties picture_.
  CopyPicture();
  ClearPicture();
}

void TEnhGridCtlsForm::PastePicture() {
  QImage image = QApplication::clipboard()->image();
  // A clipboard image has no file bytes of its own, so it is encoded as a bitmap. A clipboard
  // without an image leaves the current picture in place.
  if (!image.isNull()) SetPicture(image, ImageBytes(image, "BMP"));
}

// Empty bytes with the changed mark set make Ok clear the field.
void TEnhGridCtlsForm::ClearPicture() { SetPicture(QImage(), std::string()); }

}  // namespace parvane::config
