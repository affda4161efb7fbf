/*
 * Drives the query and sort refusal, the column chooser, the date picker and the field viewer
 * against small in-memory tables, with nobody at the screen. Where code would ask the user
 * something, a RecordingUi or a replaced hook answers at once from values the test set beforehand,
 * and message boxes are kept for comparison. Dialogs are worked by clicking their buttons, sending
 * keys or calling their methods; then the fields, the table's state and the recorded boxes are
 * checked. Field text is CP932, so expected Japanese values go through Ansi, while widget text is
 * compared as Unicode.
 */
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/griddialogs/enhcolselect.h"
#include "config/griddialogs/enhdatetimepicker.h"
#include "config/griddialogs/enhgridctls.h"
#include "config/griddialogs/enhgridqbf.h"
#include "config/griddialogs/tests/fixture.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"

using namespace parvane;
using namespace parvane::config;
using config::testing::Ansi;
using config::testing::PeopleTable;
using config::testing::Shell;
namespace cl = parvane::classlib;
namespace fs = std::filesystem;

namespace {

// One recorded message box; the strings are copies, because the arguments are views that may not
// outlive the call.
struct Box {
  std::string text, caption;
  std::uint32_t flags;
};

// Takes the user's place and never blocks: a message box is recorded and answered with OK, a text
// query is declined, and nothing is started or opened outside the test.
class RecordingUi : public ui::UiServices {
 public:
  std::vector<Box> boxes;
  // The file the open dialog "chooses". Empty means the user cancelled, so a test has to set it
  // before the picture is opened.
  std::optional<std::string> pickedFile;
  std::vector<std::string> openTitles;

  int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) override {
    boxes.push_back({std::string(text), std::string(caption), flags});
    return ui::IDOK;
  }
  bool InputQuery(std::string_view, std::string_view, std::string&) override { return false; }
  // The title is recorded even for a cancelled dialog, and fileName is left untouched then.
  bool OpenFileDialog(std::string_view title, std::string_view, const std::string&, std::string& fileName) override {
    openTitles.emplace_back(title);
    if (!pickedFile) return false;
    fileName = *pickedFile;
    return true;
  }
  void ProcessMessages() override {}
  bool StartDetached(const std::string&, const std::vector<std::string>&) override { return false; }
  bool OpenDocument(const std::string&) override { return false; }
  std::unique_ptr<ui::TrayIcon> CreateTrayIcon() override { return std::make_unique<ui::TrayIcon>(); }
};

// Binary mode keeps CR LF as it stands in the file, which the save test compares byte for byte. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Encodes a one-colour picture in memory. The buffer writes straight into bytes, so no file is
// needed, and the size and colour can be recognised again after loading.
std::string PngBytes(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// sendEvent delivers the key directly, without the event queue, so the widget has handled it when
// this returns. It goes to the widget given, not to whichever child has the focus.
void PressKey(QWidget& widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

// A fresh folder for one test, removed with all its files when the object goes out of scope.
struct TempFolder {
  std::string path = os::createTempFolder("PV~");
  ~TempFolder() { fs::remove_all(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// Memo, formatted memo, picture and date fields, one row.
struct BlobTable {
  memtable::TjexMemTable table;
  // D, T and N stay null in the posted row, and posting leaves the table in browse state; a test
  // that writes a field directly calls Edit first.
  BlobTable() {
    using cl::TFieldType;
    table.FieldDefs().Add("MEMO", TFieldType::ftMemo);
    table.FieldDefs().Add("RICH", TFieldType::ftFmtMemo);
    table.FieldDefs().Add("PIC", TFieldType::ftBlob);
    table.FieldDefs().Add("D", TFieldType::ftDate);
    table.FieldDefs().Add("T", TFieldType::ftTime);
    table.FieldDefs().Add("N", TFieldType::ftInteger);
    table.Open();
    table.Append();
    // The lines are parted by a bare LF, which lets the save test see the change to CR LF.
    table.FieldByName("MEMO")->SetAsString(Ansi(u"一行目\n二行目"));
    table.FieldByName("RICH")->SetAsString("<b>bold</b> text");
    table.FieldByName("PIC")->SetAsString(PngBytes(40, 30, Qt::red));
    table.Post();
  }
  cl::TField* Field(const char* name) { return table.FieldByName(name); }
};

}  // namespace

// --- query and sort dialog

TEST(QueryDialog, RefusesEveryGridItCannotServe) {
  PeopleTable people;
  struct Case {
    QbfSubject subject;
    const char* text;
  };
  // Each refusal has its own text. The second subject lacks both the source and the data set, and
  // the missing source is the one reported, so that question comes first. The last subject has
  // everything but is a memory table.
  const Case cases[] = {
      {{0, true, &people.table}, "QBF called for a Grid without any Fields"},
      {{3, false, nullptr}, "QBF called for a Grid without a DataSource"},
      {{3, true, nullptr}, "QBF called for a Grid with a DataSource without a DataSet"},
      {{3, true, &people.table}, "QBF called for a Grid with a DataSource that is not a Table"},
  };
  for (const Case& c : cases) {
    for (QbfMode mode : {QbfMode::Query, QbfMode::Sort}) {
      RecordingUi ui;
      EXPECT_FALSE(ExecuteQbf(mode, c.subject, ui));
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, c.text);
      // The mask keeps the icon bits of the flags only, so the choice of buttons does not matter
      // here.
      EXPECT_EQ(ui.boxes[0].flags & 0xF0, ui::MB_ICONWARNING);
    }
  }
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                           [](QWidget* w) { return w->isVisible(); }))
      << "the refusal opened a window";
}

// --- column dialog

struct ColumnDialogTest : ::testing::Test {
  PeopleTable people;  // ID NAME KANA OK NOTE SECRET(hidden)
  RecordingUi ui;
  // Visible flags in field order, one for each field, including those the dialog does not list.
  std::vector<bool> Visibility() {
    std::vector<bool> visible;
    for (int i = 0; i < people.table.FieldCount(); ++i) visible.push_back(people.table.Fields(i)->Visible());
    return visible;
  }
};

TEST_F(ColumnDialogTest, ListsLabelledFieldsTickedByVisibility) {
  // This label takes a field out of the list: six fields give five rows. From there on row and
  // field numbers differ, SECRET being field 5 but row 4, which is why the dialog is asked through
  // FieldOf.
  people.table.FieldByName("NOTE")->SetDisplayLabel("<No Display>");
  TEnhColSelectFrm dialog(people.table, ui);
  EXPECT_EQ(dialog.windowTitle(), "Customize");
  QListWidget* list = dialog.ColList();
  ASSERT_EQ(list->count(), 5);
  std::vector<std::string> labels;
  std::vector<bool> ticks;
  for (int row = 0; row < list->count(); ++row) {
    labels.push_back(list->item(row)->text().toStdString());
    ticks.push_back(list->item(row)->checkState() == Qt::Checked);
  }
  // OK and SECRET were given no display label, so they appear under their field names.
  EXPECT_EQ(labels, (std::vector<std::string>{"番号", "氏名", "ﾌﾘｶﾞﾅ", "OK", "SECRET"}));
  EXPECT_EQ(ticks, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(dialog.FieldOf(4), people.table.FieldByName("SECRET"));
}

TEST_F(ColumnDialogTest, ClosingAppliesTicksOnlyOnOkWithSomethingTicked) {
  using V = std::vector<bool>;
  // In field order: ID, NAME, KANA, OK, NOTE, SECRET. NOTE keeps its ordinary label in this test,
  // so the list has six rows.
  const V before{true, true, true, true, true, false};
  struct Case {
    const char* what;
    std::function<void(TEnhColSelectFrm&)> act;
    V after;
    bool warned, cancelled;
  };
  auto untick = [](TEnhColSelectFrm& d, int row) { d.ColList()->item(row)->setCheckState(Qt::Unchecked); };
  const Case cases[] = {
      {"all unticked, OK",
       [&](TEnhColSelectFrm& d) {
         for (int row = 0; row < d.ColList()->count(); ++row) untick(d, row);
         d.findChild<QPushButton*>("Okbtn")->click();
       },
       before, true, false},
      {"third moved to the top and unticked",
       [&](TEnhColSelectFrm& d) {
         // takeItem runs before insertItem, so the rows become KANA, ID, NAME, OK, NOTE, SECRET.
         // Unticking row 0 must then hide KANA (field 2) and ticking row 5 must show SECRET (field
         // 5): a tick belongs to the item's field, not to its row number.
         d.ColList()->insertItem(0, d.ColList()->takeItem(2));
         untick(d, 0);
         d.ColList()->item(5)->setCheckState(Qt::Checked);
         d.findChild<QPushButton*>("Okbtn")->click();
       },
       V{true, true, false, true, true, true}, false, false},
      {"unticked, Cancel",
       [&](TEnhColSelectFrm& d) {
         untick(d, 0);
         d.findChild<QPushButton*>("Cancelbtn")->click();
       },
       before, false, false},
      {"unticked, Escape",
       [&](TEnhColSelectFrm& d) {
         untick(d, 0);
         PressKey(d, Qt::Key_Escape);
       },
       before, false, true},
  };
  for (const Case& c : cases) {
    // The table is shared by the cases, so its visibility is put back before the dialog is built
    // and reads it.
    for (int i = 0; i < people.table.FieldCount(); ++i) people.table.Fields(i)->SetVisible(before[i]);
    ui.boxes.clear();
    TEnhColSelectFrm dialog(people.table, ui);
    dialog.show();
    c.act(dialog);
    // OK with nothing ticked closes the dialog as well; the warning does not keep it open, and the
    // fields stay as they were.
    EXPECT_FALSE(dialog.isVisible()) << c.what;
    EXPECT_EQ(Visibility(), c.after) << c.what;
    // Cancelled() tells of Escape only. The Cancel button closes without applying the ticks but
    // leaves it false, so a caller cannot use it to detect that button.
    EXPECT_EQ(dialog.Cancelled(), c.cancelled) << c.what;
    ASSERT_EQ(ui.boxes.size(), c.warned ? 1u : 0u) << c.what;
    if (c.warned) {
      EXPECT_EQ(ui.boxes[0].text, "You Cannot Hide All The Columns.");
    }
  }
}

// --- date picker

TEST(DatePicker, ConvertsDaysAndFractionsBothWays) {
  struct Case {
    cl::TDateTime value;
    QDateTime expected;
  };
  // Day 0 is 30 December 1899. The fraction counts forward from midnight even for negative values:
  // -1.25 is day -1, 29 December, plus a quarter of a day, 06:00, and not 18:00 on the 28th.
  const Case cases[] = {
      {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
      {1.5, QDateTime(QDate(1899, 12, 31), QTime(12, 0))},
      {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
      {cl::EncodeDate(2026, 12, 13) + cl::EncodeTime(7, 10, 30, 0), QDateTime(QDate(2026, 12, 13), QTime(7, 10, 30))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TEnhDateTimePicker::ToQDateTime(c.value), c.expected) << c.value;
    // The way back may be off by 1e-8 of a day, a little under a millisecond, for the rounding of
    // the fraction.
    EXPECT_NEAR(TEnhDateTimePicker::FromQDateTime(c.expected), c.value, 1e-8) << c.value;
  }
}

TEST(DatePicker, ShowsAndStoresFieldValuesInTheFieldsMode) {
  BlobTable t;
  TEnhDateTimePicker picker;
  // The table has to be in edit state before StoreTo or SetAsDateTime can change a field.
  t.table.Edit();
  picker.LoadFrom(*t.Field("D"));
  EXPECT_EQ(picker.PickerKind(), TEnhDateTimePicker::Kind::Date);
  EXPECT_EQ(picker.date(), QDate::currentDate()) << "a null date shows today";
  // The 13:00 is there to be dropped: a date field stores the whole day only.
  picker.setDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 0)));
  picker.StoreTo(*t.Field("D"));
  EXPECT_DOUBLE_EQ(t.Field("D")->AsDateTime(), cl::EncodeDate(2024, 2, 29));

  // The same picker is loaded again, so its kind has to follow the field from Date to Time.
  t.Field("T")->SetAsDateTime(cl::EncodeTime(8, 30, 0, 0));
  picker.LoadFrom(*t.Field("T"));
  EXPECT_EQ(picker.PickerKind(), TEnhDateTimePicker::Kind::Time);
  EXPECT_EQ(picker.time(), QTime(8, 30));
}

TEST(DatePicker, FramesItselfInItsBorderColour) {
  TEnhDateTimePicker picker;
  // Pixels run from 0 to 119 across and 0 to 23 down, so the points below lie on the four edges.
  // The one at x = 1 asks for a left frame at least two pixels thick.
  picker.resize(120, 24);
  EXPECT_EQ(picker.BorderColor(), QColor(Qt::white));
  for (QColor colour : {QColor(Qt::white), QColor(Qt::red), QColor(0, 0, 128)}) {
    picker.SetBorderColor(colour);
    // grab() paints the widget into a pixmap without its being shown.
    QImage shot = picker.grab().toImage();
    for (QPoint at : {QPoint(0, 12), QPoint(1, 12), QPoint(60, 0), QPoint(119, 12), QPoint(60, 23)})
      EXPECT_EQ(shot.pixelColor(at), colour) << at.x() << "," << at.y();
  }
}

// --- field viewer

TEST(FieldViewer, PictureCaptionCountsKilobytesRoundedUp) {
  // Any begun kilobyte counts in full: 1025 bytes are 1024 and one more, hence 2Kb, while exactly
  // 1024 stay 1Kb and nothing at all is 0Kb.
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "F - Bitmap Image - 0Kb"}, {1, "F - Bitmap Image - 1Kb"}, {1024, "F - Bitmap Image - 1Kb"},
      {1025, "F - Bitmap Image - 2Kb"}, {1048576, "F - Bitmap Image - 1024Kb"}};
  for (auto [bytes, caption] : cases) EXPECT_EQ(PictureCaption("F", bytes), caption) << bytes;
}

struct FieldViewerTest : ::testing::Test {
  BlobTable t;
  RecordingUi ui;
  TempFolder folder;
  // Builds a viewer on one field of the table. Without a data source it gets a null pointer in the
  // table's place.
  std::unique_ptr<TEnhGridCtlsForm> Viewer(const char* field, bool withDataSource = true) {
    auto viewer = std::make_unique<TEnhGridCtlsForm>(Ansi(u"Field: 欄"), t.Field(field),
                                                     withDataSource ? &t.table : nullptr, ui);
    // Replaces the save dialog. The hook reads saveAs when it is called, so a test may change the
    // path after the viewer was made.
    viewer->PickSaveFile = [this](const QString&, const QString&, const QString&, QString& name) {
      if (saveAs.empty()) return false;
      name = QString::fromStdString(saveAs);
      return true;
    };
    return viewer;
  }
  // The path the user "picks" for saving; empty stands for a cancelled dialog.
  std::string saveAs;
};

TEST_F(FieldViewerTest, MemoIsEditedAndWrittenBackOnOk) {
  auto viewer = Viewer("MEMO");
  ASSERT_TRUE(viewer->Activate());
  // isHidden asks for the control's own flag. isVisible would be false for each of them here,
  // because Activate has not shown the window.
  EXPECT_FALSE(viewer->Memo1->isHidden());
  EXPECT_TRUE(viewer->RichEdit1->isHidden());
  EXPECT_TRUE(viewer->ScrollBox1->isHidden());
  EXPECT_FALSE(viewer->SaveAsbtn->isHidden());
  EXPECT_FALSE(viewer->PrintBtn->isHidden());
  EXPECT_FALSE(viewer->Memo1->isReadOnly());
  EXPECT_EQ(viewer->Memo1->toPlainText(), QString::fromUtf16(u"一行目\n二行目"));
  EXPECT_EQ(viewer->windowTitle(), QString::fromUtf16(u"Field: 欄"));
  viewer->Memo1->setPlainText(QString::fromUtf16(u"書き換え"));
  viewer->Okbtn->click();
  EXPECT_EQ(viewer->result(), mrYes);
  // OK puts the table from browse into edit state and writes the field, but does not post: that is
  // left to the user of the table.
  EXPECT_EQ(t.table.State(), cl::TDataSetState::dsEdit);
  EXPECT_EQ(t.Field("MEMO")->AsString(), Ansi(u"書き換え"));
}

TEST_F(FieldViewerTest, ReadOnlyTableAndEscapeLeaveTheFieldAlone) {
  t.table.SetReadOnly(true);
  auto viewer = Viewer("MEMO");
  viewer->Activate();
  EXPECT_TRUE(viewer->Memo1->isReadOnly());
  // With a read-only table OK must not even begin an edit, so the state stays dsBrowse.
  viewer->Ok();
  EXPECT_EQ(t.table.State(), cl::TDataSetState::dsBrowse);
  EXPECT_EQ(t.Field("MEMO")->AsString(), Ansi(u"一行目\n二行目"));

  t.table.SetReadOnly(false);
  auto escaped = Viewer("MEMO");
  escaped->show();
  escaped->Activate();
  escaped->Memo1->setPlainText("changed");
  // Escape ends the viewer with mrCancel, and the text typed above is dropped.
  PressKey(*escaped, Qt::Key_Escape);
  EXPECT_EQ(escaped->result(), mrCancel);
  EXPECT_EQ(t.Field("MEMO")->AsString(), Ansi(u"一行目\n二行目"));
}

TEST_F(FieldViewerTest, OkWithoutADataSourceRaisesToTheCaller) {
  auto viewer = Viewer("MEMO", false);
  // Execute does not return until the viewer closes, so the click is queued beforehand and runs
  // inside its loop.
  QTimer::singleShot(0, [&] { viewer->Okbtn->click(); });
  try {
    // The error arises in the button's handler while the loop runs, yet it has to reach the caller
    // as an exception from Execute, with the window closed.
    viewer->Execute();
    FAIL() << "no error";
  } catch (const cl::Exception& e) {
    EXPECT_STREQ(e.what(), "Datasource Not Assigned");
  }
  EXPECT_FALSE(viewer->isVisible());
}

TEST_F(FieldViewerTest, RichTextIsRewrittenOnlyWhenChanged) {
  auto viewer = Viewer("RICH");
  viewer->Activate();
  EXPECT_FALSE(viewer->RichEdit1->isHidden());
  EXPECT_EQ(viewer->RichEdit1->toPlainText(), "bold text");
  // QTextEdit writes its own markup, longer than what it was given. Storing it without a change
  // would alter the field for nothing, so the original bytes must survive.
  viewer->Ok();
  EXPECT_EQ(t.Field("RICH")->AsString(), "<b>bold</b> text");

  auto edited = Viewer("RICH");
  edited->Activate();
  edited->RichEdit1->append("more");
  edited->Ok();
  // The exact markup is Qt's affair, so the stored HTML is read by a second editor and only its
  // plain text is compared.
  QTextEdit judge;
  judge.setHtml(QString::fromStdString(t.Field("RICH")->AsString()));
  EXPECT_EQ(judge.toPlainText(), "bold text\nmore");
}

TEST_F(FieldViewerTest, SaveAsWritesCp932LinesEndedWithCrLf) {
  saveAs = folder.File("memo.txt");
  auto viewer = Viewer("MEMO");
  viewer->Activate();
  viewer->SaveAsbtn->click();
  // The last line gets its CR LF too, although the memo does not end with a line break.
  EXPECT_EQ(ReadFile(saveAs), Ansi(u"一行目\r\n二行目\r\n"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, saveAs + " Saved !");

  // The folder "missing" does not exist, so the file cannot be created and the viewer has to show
  // an error box in place of the second "Saved !".
  saveAs = folder.File("missing/memo.txt");
  viewer->SaveAs();
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].flags & 0xF0, ui::MB_ICONERROR) << "a failed save is not reported as saved";
}

TEST_F(FieldViewerTest, PrintSendsTheLinesOrSaysThereIsNoPrinter) {
  auto viewer = Viewer("MEMO");
  viewer->Activate();
  // Only without printers can the button be clicked with the hook unset; otherwise it could lead
  // to a real printer.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    viewer->PrintBtn->click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("No printer"), std::string::npos);
  }
  const std::string pdf = folder.File("memo.pdf");
  // Takes the place of the print dialog and turns the output into a PDF file, whose text can be
  // read back.
  viewer->ChoosePrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  viewer->Print();
  std::string text = Shell("pdftotext -enc UTF-8 '" + pdf + "' -");
  EXPECT_NE(text.find("一行目\n二行目"), std::string::npos) << text;

  auto rich = Viewer("RICH");
  rich->Activate();
  // The hook writes to the same path, so the text read next is that of the rich printout.
  rich->ChoosePrinter = viewer->ChoosePrinter;
  rich->Print();
  text = Shell("pdftotext -enc UTF-8 '" + pdf + "' -");
  EXPECT_NE(text.find("bold text"), std::string::npos) << text;
  // The formatted text is printed, not its markup.
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
}

TEST_F(FieldViewerTest, PictureShowsWithoutTextButtonsAndItsSize) {
  const std::string png = t.Field("PIC")->AsString();
  auto viewer = Viewer("PIC");
  ASSERT_TRUE(viewer->Activate());
  EXPECT_FALSE(viewer->ScrollBox1->isHidden());
  EXPECT_TRUE(viewer->SaveAsbtn->isHidden());
  EXPECT_TRUE(viewer->PrintBtn->isHidden());
  EXPECT_EQ(viewer->windowTitle(),
            QString::fromUtf16(u"Field: 欄") + QString::fromStdString(PictureCaption("", png.size())));
  EXPECT_TRUE(viewer->windowTitle().endsWith("Kb"));
  // The image is shown at its own size, one pixel for one, inside the scroll box.
  EXPECT_EQ(viewer->DBImage->size(), QSize(40, 30));
  std::vector<std::string> menu;
  for (QAction* action : viewer->ImageMenu->actions()) menu.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(menu, (std::vector<std::string>{"Open...", "Save...", "-", "Cut...", "Copy...", "Paste...", "-", "Clear..."}));

  // OK outside edit state leaves the field; an unchanged picture keeps its bytes.
  viewer->Ok();
  EXPECT_EQ(t.Field("PIC")->AsString(), png);
}

TEST_F(FieldViewerTest, AnUnreadablePictureClosesTheViewer) {
  t.table.Edit();
  t.Field("PIC")->SetAsString("not a picture at all");
  t.table.Post();
  auto viewer = Viewer("PIC");
  // No timer closes this viewer: if it stayed open on the bad bytes, Execute would not return.
  EXPECT_EQ(viewer->Execute(), mrCancel);
  EXPECT_FALSE(viewer->isVisible());
}

TEST_F(FieldViewerTest, PictureMenuOpensSavesMovesAndClears) {
  const std::string file = folder.File("blue.png");
  const std::string blue = PngBytes(8, 6, Qt::blue);
  std::ofstream(file, std::ios::binary) << blue;
  ui.pickedFile = file;

  // The table is put into edit state first, because OK leaves a picture field alone outside it.
  t.table.Edit();
  auto viewer = Viewer("PIC");
  viewer->Activate();
  viewer->OpenPicture();
  EXPECT_EQ(ui.openTitles, std::vector<std::string>{"Load Picture File"});
  EXPECT_EQ(viewer->Picture().size(), QSize(8, 6));

  // The file name's ending chooses the format: the picture came from a PNG, and the saved file
  // begins with "BM", the mark of a bitmap file.
  saveAs = folder.File("saved.bmp");
  viewer->SavePicture();
  EXPECT_EQ(ReadFile(saveAs).substr(0, 2), "BM");
  EXPECT_EQ(QImage(QString::fromStdString(saveAs)).pixelColor(0, 0), QColor(Qt::blue));
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, saveAs + " Saved !");

  // Cut empties the viewer but leaves the picture on the clipboard, from which Paste brings it
  // back at the same size.
  viewer->CutPicture();
  EXPECT_TRUE(viewer->Picture().isNull());
  viewer->PastePicture();
  EXPECT_EQ(viewer->Picture().size(), QSize(8, 6));
  viewer->ClearPicture();
  EXPECT_TRUE(viewer->Picture().isNull());
  // Loaded from the file once more, since the picture was cleared just above; OK then has the
  // file's bytes to store, with no second encoding.
  viewer->OpenPicture();

  viewer->Ok();
  EXPECT_EQ(t.Field("PIC")->AsString(), blue) << "the file's own bytes are stored";
  t.table.Post();

  auto cleared = Viewer("PIC");
  t.table.Edit();
  cleared->Activate();
  cleared->ClearPicture();
  cleared->Ok();
  // A cleared picture is stored as null, which is not the same as a picture that cannot be read.
  EXPECT_TRUE(t.Field("PIC")->IsNull());
}

// Integer and date fields have no editor here. The viewer still opens and OK still answers mrYes,
// but nothing is written: 7 stays 7 and the null date does not turn into today.
TEST_F(FieldViewerTest, OtherFieldsShowAnEmptyViewerThatChangesNothing) {
  t.table.Edit();
  t.Field("N")->SetAsInteger(7);
  for (const char* field : {"N", "D"}) {
    auto viewer = Viewer(field);
    ASSERT_TRUE(viewer->Activate()) << field;
    EXPECT_TRUE(viewer->Memo1->isHidden() && viewer->RichEdit1->isHidden() && viewer->ScrollBox1->isHidden())
        << field;
    viewer->Ok();
    EXPECT_EQ(viewer->result(), mrYes);
  }
  EXPECT_EQ(t.Field("N")->AsInteger(), 7);
  EXPECT_TRUE(t.Field("D")->IsNull());
}
