// The grid's in-place editors over an in-memory table, driven by key and
// mouse events offscreen: memo, rich-text, date and lookup editors commit to
// the record or are cancelled by Escape; a commit that fails keeps the stored
// value and shows the error; the field viewer, the new-row rule at the end of
// the table, and the cell and scroll hints.
#include "config/grideditors.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "config/adrsnamegrid.h"
#include "config/tests/gridfixture.h"
#include "platform/text/cp932.h"

using namespace parvane;
using config::TCellEditorKind;
using config::TEnhGridEditors;
using config::TGridEditorHooks;
namespace cl = parvane::classlib;

namespace {

// Synthetic key and mouse events go straight to a table view, the hooks turn them into editor
// openings, and the editors commit through the cell source into an in-memory table. The view does
// not see the table's model directly: an editable-cells proxy stands between them, so indexes for
// the view come from that proxy. Tests find the open editor through the view's index widget and
// check the stored record through Value, which moves the table's cursor. These column numbers must
// keep the order of the field list in SetUp, or the tests would address other cells.
enum Col { kName, kNote, kRich, kBorn, kKind };

// Sends press and release directly to the widget and returns once both are handled, so keyboard
// focus plays no part. The text argument is what a text editor inserts; the key code alone types
// nothing.
void Key(QWidget* to, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &release);
}

// Uses key code 0, so the characters reach the receiver only as event text and cannot be taken for
// a named key.
void Type(QWidget* to, const QString& text) {
  for (QChar c : text) Key(to, 0, QString(c));
}

// A move is sent with no button held, which makes it a hover and not a drag.
void Mouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
  QMouseEvent event(type, at, to->mapToGlobal(at), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                    Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

struct EditorTest : ::testing::Test {
  memtable::TjexMemTable table;
  memtable::TjexMemTable kinds;
  config::testing::BoxRecorder ui;
  std::unique_ptr<config::TDataSetCellSource> cells;
  std::unique_ptr<config::AdrsNameModel> model;
  std::unique_ptr<QTableView> view;
  TEnhGridEditors* editors = nullptr;
  config::TGridEditableCells* editable = nullptr;
  TGridEditorHooks* hooks = nullptr;

  void SetUp() override {
    // The rows serve different tests: the first has a two-line memo and a date, the second has
    // empty memo and date cells, and the third has a name long enough to be clipped.
    config::testing::OpenGridTable(table, {{"first", "line1\r\nline2", 2001, 1},
                                           {"second", "", 0, 2},
                                           {"a name too long for a narrow column", "", 1999, 1}});
    kinds.FieldDefs().Add("ID", cl::TFieldType::ftInteger);
    kinds.FieldDefs().Add("LABEL", cl::TFieldType::ftString, 20);
    kinds.Open();
    // Maps the stored KIND numbers to labels: a record holding 2 shows "group" in the lookup list.
    for (auto [id, label] : {std::pair{1, "person"}, std::pair{2, "group"}}) {
      kinds.Append();
      kinds.FieldByName("ID")->SetAsInteger(id);
      kinds.FieldByName("LABEL")->SetAsString(label);
      kinds.Post();
    }
    std::vector<std::string> fields = {"NAME", "NOTE", "RICH", "BORN", "KIND"};
    cells = std::make_unique<config::TDataSetCellSource>(table, fields);
    std::vector<config::GridColumn> columns;
    for (const std::string& f : fields) columns.push_back({f, QString::fromStdString(f), 80});
    model = std::make_unique<config::AdrsNameModel>(table, columns, "");
    view = std::make_unique<QTableView>();
    editors = new TEnhGridEditors(*cells, ui, view.get());
    // Sits between model and view and answers whether a cell can be edited, which the tests read
    // through the index flags.
    editable = new config::TGridEditableCells(*editors, view.get());
    editable->setSourceModel(model.get());
    view->setModel(editable);
    // As in the enhanced grid: only the hooks open editors.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    editors->SetLookup("KIND", {&kinds, "KIND", "ID", "LABEL"});
    view->setItemDelegate(editors);
    // The mouse tests aim at cell rectangles, so the view needs a real size and has to be shown
    // first.
    view->resize(600, 300);
    view->show();
    hooks = new TGridEditorHooks(*view, *editors);
  }
  void TearDown() override {
    // The view displays the model through the proxy, so it goes first. The cell source and the
    // tables are members declared earlier and outlive both.
    view.reset();
    model.reset();
  }
  // Takes the index from the proxy, because the view does not accept indexes that belong to the
  // source model.
  QModelIndex At(int row, int column) { return editable->index(row, column); }
  // Gives null both when no editor is open in the cell and when the open one is of another type.
  template <typename T>
  T* Editor(int row, int column) {
    return qobject_cast<T*>(view->indexWidget(At(row, column)));
  }
  // Leaves the table on the given row, so a later direct field read sees that record.
  std::string Value(int row, const char* field) {
    cells->GotoRow(row);
    return table.FieldByName(field)->AsString();
  }
};

TEST_F(EditorTest, MemoOpensByKeyCommitsAndCancels) {
  struct Case {
    int key;
    QString typed;
    int closeKey;
    std::string stored;
  };
  // Space selects the whole text, so typing replaces it; F2 puts the caret at
  // the end; Tab commits, Escape gives the change up.
  const std::vector<Case> cases = {
      {Qt::Key_F2, "!", Qt::Key_Tab, "line1\r\nline2!"},
      {Qt::Key_Space, "new", Qt::Key_Escape, "line1\r\nline2!"},
      {Qt::Key_Return, "re", Qt::Key_Tab, "re"},
  };
  // The cases share one cell and build on each other: the first appends "!" to the memo, the
  // second types over it but Escape keeps "line1\r\nline2!", and the third stores "re" alone,
  // which shows that Return also opens with the text selected.
  for (const Case& c : cases) {
    view->setCurrentIndex(At(0, kNote));
    Key(view.get(), c.key, c.key == Qt::Key_Space ? " " : "");
    auto* memo = Editor<QPlainTextEdit>(0, kNote);
    ASSERT_NE(memo, nullptr) << c.key;
    Type(memo, c.typed);
    Key(memo, c.closeKey);
    EXPECT_EQ(Value(0, "NOTE"), c.stored) << c.key;
    // Back in browse state means the edit was posted or cancelled, not left pending on the record.
    EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
    EXPECT_EQ(view->indexWidget(At(0, kNote)), nullptr);
  }
  EXPECT_EQ(At(0, kNote).data().toString().toStdString(), "re");
}

TEST_F(EditorTest, ASecondClickOnTheCurrentCellOpensTheMemo) {
  // Starts on another cell, so the first click only makes the memo cell current and the second is
  // the one that opens it.
  view->setCurrentIndex(At(0, kName));
  const QPoint memo = view->visualRect(At(1, kNote)).center();
  for (int click = 1; click <= 2; ++click) {
    Mouse(view->viewport(), QEvent::MouseButtonPress, memo, Qt::LeftButton);
    Mouse(view->viewport(), QEvent::MouseButtonRelease, memo, Qt::LeftButton);
    EXPECT_EQ(Editor<QPlainTextEdit>(1, kNote) != nullptr, click == 2) << click;
  }
}

TEST_F(EditorTest, RichEditorKeepsMarkupOnlyInARichTextField) {
  editors->MemoInplaceEditor = config::TMemoInplaceEditor::RichEdit;
  // The same typing goes into both fields with the same editor; only the field type decides
  // whether HTML or plain text is stored.
  for (int column : {kRich, kNote}) {
    view->setCurrentIndex(At(1, column));
    Key(view.get(), Qt::Key_F2);
    auto* rich = Editor<QTextEdit>(1, column);
    ASSERT_NE(rich, nullptr);
    Type(rich, "bold");
    Key(rich, Qt::Key_Tab);
  }
  EXPECT_NE(Value(1, "RICH").find("<html>"), std::string::npos) << Value(1, "RICH");
  EXPECT_EQ(Value(1, "NOTE"), "bold");
}

TEST_F(EditorTest, AMemoLeftUntouchedKeepsItsStoredForm) {
  // Stores a lone line feed and RTF source, forms that a text editor would not give back unchanged
  // if it wrote its contents on every close.
  cells->GotoRow(1);
  table.Edit();
  table.FieldByName("NOTE")->SetAsString("lf\nonly");
  table.FieldByName("RICH")->SetAsString("{\\rtf1 stored}");
  table.Post();
  // The record was changed behind the model's back, so the model has to read it again before the
  // editors open.
  model->Reload();
  // Two editor modes over two columns give four openings on the same record, closed by the
  // committing key without any typing.
  for (auto mode : {config::TMemoInplaceEditor::Memo, config::TMemoInplaceEditor::RichEdit}) {
    editors->MemoInplaceEditor = mode;
    for (int column : {kNote, kRich}) {
      editors->OpenEditor(*view, At(1, column), TEnhGridEditors::Caret::End);
      QWidget* editor = view->indexWidget(At(1, column));
      ASSERT_NE(editor, nullptr);
      Key(editor, Qt::Key_Tab);
    }
  }
  EXPECT_EQ(Value(1, "NOTE"), "lf\nonly");
  EXPECT_EQ(Value(1, "RICH"), "{\\rtf1 stored}");
}

TEST_F(EditorTest, DatePickerStoresOrCancels) {
  view->setCurrentIndex(At(0, kBorn));
  Key(view.get(), Qt::Key_Return);
  auto* picker = Editor<QDateTimeEdit>(0, kBorn);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->date(), QDate(2001, 4, 1));
  picker->setDate(QDate(2002, 5, 6));
  // The picker already shows the new date, so an Escape that still committed would store 6 May
  // 2002.
  Key(picker, Qt::Key_Escape);
  // Field reads go to the current record, so the cursor is put on the row before checking.
  cells->GotoRow(0);
  EXPECT_EQ(table.FieldByName("BORN")->AsDateTime(), cl::EncodeDate(2001, 4, 1));

  Key(view.get(), Qt::Key_F2);
  picker = Editor<QDateTimeEdit>(0, kBorn);
  ASSERT_NE(picker, nullptr);
  picker->setDate(QDate(2002, 5, 6));
  Key(picker, Qt::Key_Return);
  QApplication::processEvents();  // the view commits a line editor's Enter once the editor had it
  cells->GotoRow(0);
  EXPECT_EQ(table.FieldByName("BORN")->AsDateTime(), cl::EncodeDate(2002, 5, 6));
  EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);

  // A cell without a date opens on today.
  view->setCurrentIndex(At(1, kBorn));
  Key(view.get(), Qt::Key_Space, " ");
  picker = Editor<QDateTimeEdit>(1, kBorn);
  ASSERT_NE(picker, nullptr);
  int y, m, d;
  // Today comes from the library's own clock, and the comparison covers the time as well: an empty
  // cell must open at midnight.
  cl::DecodeDate(cl::Date(), y, m, d);
  EXPECT_EQ(picker->dateTime(), QDateTime(QDate(y, m, d), QTime(0, 0)));
}

TEST_F(EditorTest, TextCellsOpenByTypingOrF2) {
  view->setCurrentIndex(At(1, kName));
  // The key that opens the editor also becomes its whole text: "second" gives way to "x", and the
  // following "y" makes "xy".
  Key(view.get(), Qt::Key_X, "x");
  auto* line = Editor<QLineEdit>(1, kName);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "x");
  Type(line, "y");
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Value(1, "NAME"), "xy");

  // With this set, Return no longer opens an editor, while F2 still does, with the old text kept
  // and nothing selected.
  hooks->EnterAsTab = true;
  view->setCurrentIndex(At(0, kName));
  Key(view.get(), Qt::Key_Return);
  EXPECT_EQ(Editor<QLineEdit>(0, kName), nullptr) << "Enter is the grid's Tab";
  Key(view.get(), Qt::Key_F2);
  line = Editor<QLineEdit>(0, kName);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "first");
  EXPECT_TRUE(line->selectedText().isEmpty());
}

TEST_F(EditorTest, AFailedCommitKeepsTheStoredValueAndSaysWhy) {
  // Makes posting an empty name fail, so the error arises inside the commit and not in the editor.
  table.BeforePost = [](cl::TDataSet* set) {
    if (set->FieldByName("NAME")->AsString().empty()) throw cl::EDatabaseError("A name is needed");
  };
  // Selecting everything lets a single Delete empty the cell, which is what the rule above
  // rejects.
  editors->OpenEditor(*view, At(1, kName), TEnhGridEditors::Caret::SelectAll);
  auto* line = Editor<QLineEdit>(1, kName);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->selectedText(), "second");
  Key(line, Qt::Key_Delete);
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Value(1, "NAME"), "second");
  // The failed edit must be cancelled, not just reported; otherwise the record would stay in edit
  // state with the empty name.
  EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "|A name is needed");
}

TEST_F(EditorTest, CellsWithoutAnInPlaceEditor) {
  table.FieldByName("KIND")->SetReadOnly(true);  // the lookup's key
  table.FieldByName("NAME")->SetReadOnly(true);
  editors->DisplayDateTime = false;
  // Checks both ways in: the flags the view consults, and a direct OpenEditor call, which must
  // refuse by itself.
  for (int column : {kBorn, kKind, kName}) {
    EXPECT_FALSE(At(0, column).flags() & Qt::ItemIsEditable) << column;
    editors->OpenEditor(*view, At(0, column), TEnhGridEditors::Caret::End);
    EXPECT_EQ(view->indexWidget(At(0, column)), nullptr) << column;
  }
  editors->FullSizeMemo = true;
  EXPECT_EQ(editors->KindAt(At(0, kNote)), TCellEditorKind::None);
}

TEST_F(EditorTest, AReadOnlyGridOpensNoEditor) {
  // The fields stay writable here, so only this switch can be what keeps the editors shut.
  editors->ReadOnly = true;
  for (int column : {kNote, kRich, kBorn}) {
    EXPECT_FALSE(At(0, column).flags() & Qt::ItemIsEditable) << column;
    view->setCurrentIndex(At(0, column));
    Key(view.get(), Qt::Key_Space, " ");
    EXPECT_EQ(view->indexWidget(At(0, column)), nullptr) << column;
  }
}

TEST_F(EditorTest, TheFieldViewerOpensOnMemoCellsOnly) {
  std::vector<std::string> shown;
  // Copies the text during the call, because the field follows the table's current record and
  // would show another row later.
  hooks->ShowFieldViewer = [&](cl::TField& field, const std::string& caption) {
    shown.push_back(caption + "=" + field.AsString());
  };
  hooks->DisplayPopupEditors = true;
  view->setCurrentIndex(At(0, kNote));
  Key(view.get(), Qt::Key_Return);
  view->setCurrentIndex(At(0, kName));
  Key(view.get(), Qt::Key_Return);
  const QPoint rich = view->visualRect(At(1, kRich)).center();
  Mouse(view->viewport(), QEvent::MouseButtonDblClick, rich, Qt::LeftButton);
  // Return on the memo and the double click on the rich cell each add an entry; Return on the name
  // adds none. The second row's rich text is empty, hence nothing after the equals sign.
  EXPECT_EQ(shown, (std::vector<std::string>{"Field: NOTE=line1\r\nline2", "Field: RICH="}));
  EXPECT_EQ(view->indexWidget(At(0, kNote)), nullptr) << "no in-place memo beside the viewer";
}

TEST_F(EditorTest, ANewLastRowIsGivenUpWithoutAutoAppend) {
  for (bool allow : {true, false}) {
    hooks->AllowAutoAppend = allow;
    // Each round begins on the last stored row, index 2; the appended record then takes index 3,
    // and Down from there would leave the table's end.
    view->setCurrentIndex(At(2, kName));
    table.Append();
    view->setCurrentIndex(At(3, kName));  // the new record's row, shown last
    Key(view.get(), Qt::Key_Down);
    EXPECT_EQ(table.State(), allow ? cl::TDataSetState::dsInsert : cl::TDataSetState::dsBrowse) << allow;
    // When appending is allowed the insert is still open, so it is cancelled by hand. Either way
    // the count is three for the next round and the final check.
    if (allow) table.Cancel();
  }
  EXPECT_EQ(table.RecordCount(), 3);
}

// Tab gives the new row up only where it would leave the row: from the last
// shown column, here the date column before the hidden lookup column; with
// EnterAsTab, Enter there too.
TEST_F(EditorTest, TabGivesUpANewLastRowFromItsLastShownColumn) {
  struct Case {
    const char* what;
    int key;
    int column;
    bool enterAsTab;
    bool givenUp;
  } cases[] = {
      {"Tab from the last shown column", Qt::Key_Tab, kBorn, false, true},
      {"Tab before the last shown column", Qt::Key_Tab, kRich, false, false},
      {"Enter as Tab from the last shown column", Qt::Key_Return, kBorn, true, true},
  };
  hooks->AllowAutoAppend = false;
  // Makes the date column the last one shown, although the model still has a column after it.
  view->setColumnHidden(kKind, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hooks->EnterAsTab = c.enterAsTab;
    view->setCurrentIndex(At(2, kName));
    table.Append();
    view->setCurrentIndex(At(3, c.column));
    Key(view.get(), c.key);
    EXPECT_EQ(table.State(), c.givenUp ? cl::TDataSetState::dsBrowse : cl::TDataSetState::dsInsert);
    // An insert that survived the key is dropped here, so the next case again finds three records
    // and its new row at index 3.
    if (!c.givenUp) table.Cancel();
    EXPECT_EQ(table.RecordCount(), 3);
  }
}

TEST_F(EditorTest, TheLookupListOpensWhenItsColumnIsEntered) {
  // Entering the column is what opens the list, so the current cell must first be somewhere else
  // in the row.
  view->setCurrentIndex(At(1, kName));
  view->setCurrentIndex(At(1, kKind));
  auto* list = Editor<QComboBox>(1, kKind);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->view()->isVisible());
  EXPECT_EQ(list->currentText(), "group");
  list->hidePopup();
  // Chooses by label, but the key is what gets stored: "person" has to arrive in the record as 1.
  list->setCurrentIndex(list->findText("person"));
  Key(list, Qt::Key_Tab);
  EXPECT_EQ(Value(1, "KIND"), "1");
  EXPECT_EQ(Value(0, "KIND"), "1");
}

TEST_F(EditorTest, CellHintsShowClippedTextsOnly) {
  hooks->CellHints = true;
  // Narrowed so that the long name no longer fits. The cell centres are computed after this, since
  // they depend on the column width.
  view->setColumnWidth(kName, 60);
  const QPoint clipped = view->visualRect(At(2, kName)).center();
  const QPoint fits = view->visualRect(At(1, kKind)).center();
  Mouse(view->viewport(), QEvent::MouseMove, clipped);
  ASSERT_NE(hooks->Hint(), nullptr);
  EXPECT_EQ(hooks->Hint()->text().toStdString(), "a name too long for a narrow column");
  // Moving to a cell whose text fits must remove the hint that is already up, not merely avoid
  // showing a new one.
  Mouse(view->viewport(), QEvent::MouseMove, fits);
  EXPECT_EQ(hooks->Hint(), nullptr);
  Mouse(view->viewport(), QEvent::MouseMove, clipped);
  ASSERT_NE(hooks->Hint(), nullptr);
  // A key press takes the hint away even though the mouse has not moved.
  Key(view.get(), Qt::Key_Left);
  EXPECT_EQ(hooks->Hint(), nullptr);
  hooks->CellHints = false;
  Mouse(view->viewport(), QEvent::MouseMove, clipped);
  EXPECT_EQ(hooks->Hint(), nullptr);
}

TEST_F(EditorTest, ScrollHintFollowsTheDraggedThumb) {
  // Forty rows on top of the fixture's three make 43, enough for the view to need its scroll bar.
  for (int i = 0; i < 40; ++i) table.AppendRecord({cl::Variant("row " + std::to_string(i))});
  model->Reload();
  QApplication::processEvents();
  hooks->ScrollHints = true;
  QScrollBar* bar = view->verticalScrollBar();
  // The bar limits values to its maximum, so a smaller range would not reach 5 and the expected
  // text would be wrong.
  ASSERT_GT(bar->maximum(), 5);
  // Marks the thumb as held, which is what tells a drag from a plain value change.
  bar->setSliderDown(true);
  bar->setValue(5);
  ASSERT_NE(hooks->Hint(), nullptr);
  // The bar's value 5 is a row index counted from zero, so the hint names row 6 of 43.
  EXPECT_EQ(hooks->Hint()->text().toStdString(), " 6 of 43 ");
  bar->setSliderDown(false);
  EXPECT_EQ(hooks->Hint(), nullptr);
  bar->setValue(7);
  EXPECT_EQ(hooks->Hint(), nullptr) << "no hint without a dragged thumb";
}

}  // namespace
