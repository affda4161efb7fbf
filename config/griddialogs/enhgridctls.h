#pragma once
// The field viewer the grid opens on a memo or picture cell: a memo, a rich
// text or a picture in a scroll box, with OK, Cancel, Save As and Print on
// its status bar and a menu on the picture. OK writes the text or the picture
// back into the field.
#include <QDialog>
#include <QImage>

#include <exception>
#include <functional>
#include <string>

#include "platform/classlib/dataset.h"
#include "platform/ui/uiservices.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QTextEdit;

namespace parvane::config {

class TButtonStatusBar;

// The results a viewer closes with.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;

// "<caption> - Bitmap Image - <n>Kb", n the picture's size in kilobytes
// rounded up. CP932 in and out.
std::string PictureCaption(const std::string& caption, std::size_t bytes);

class TEnhGridCtlsForm : public QDialog {
 public:
  // caption: CP932. dataSource: the grid's data set, or null when the grid
  // has no data source. field: the cell's field (may be null).
  TEnhGridCtlsForm(const std::string& caption, classlib::TField* field, classlib::TDataSet* dataSource,
                   ui::UiServices& ui, QWidget* parent = nullptr);

  // Fills the viewer for its field, then shows it modally; returns the
  // result. What OK raises (no data source) is raised here, after the
  // viewer has closed.
  int Execute();
  // What Execute does before showing; false when the picture could not be
  // loaded and the viewer closed itself with Cancel.
  bool Activate();

  // "&Ok"; raises "Datasource Not Assigned" without a data source.
  void Ok();
  void SaveAs();
  void Print();
  void OpenPicture();
  void SavePicture();
  void CutPicture();
  void CopyPicture();
  void PastePicture();
  void ClearPicture();
  const QImage& Picture() const { return picture_; }

  void reject() override;

  // Asks for a file name to write (title, "name|pattern|..." filter, default
  // suffix); the default shows a save dialog with an overwrite prompt.
  std::function<bool(const QString& title, const QString& filter, const QString& suffix, QString& fileName)>
      PickSaveFile;
  // Readies the printer after the print dialog; the default shows the print
  // dialog, and tells when no printer is installed.
  std::function<bool(QPrinter& printer)> ChoosePrinter;

  QPlainTextEdit* Memo1;
  QTextEdit* RichEdit1;
  QScrollArea* ScrollBox1;
  QLabel* DBImage;
  TButtonStatusBar* ButtonStatusBar1;
  QPushButton *Okbtn, *Cancelbtn, *SaveAsbtn, *PrintBtn;
  QMenu* ImageMenu;

 private:
  enum class Shows { Nothing, Memo, RichText, Picture };
  bool ReadOnlyText() const;
  QStringList TextLines() const;
  void SetPicture(const QImage& image, std::string bytes);
  void Saved(const QString& fileName);
  void ErrorBox(const std::string& text);
  bool DefaultChoosePrinter(QPrinter& printer);
  void PrintLines(QPrinter& printer);

  std::string caption_;
  classlib::TField* field_;
  classlib::TDataSet* dataSet_;
  ui::UiServices& ui_;
  Shows shows_ = Shows::Nothing;
  QImage picture_;
  std::string pictureBytes_;  // what the field is given on OK
  bool pictureChanged_ = false;
  std::exception_ptr failure_;
};

}  // namespace parvane::config
