// The demo grid's option menu, width modes, locked columns, row heights and
// the editing controls, offscreen.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "config/enhgrid.h"
#include "config/griddemo_data.h"
#include "platform/classlib/field.h"

using namespace parvane;
using config::TAutoWidth;
using config::TEnhDBGrid;
using config::TExMenuOption;

namespace {

// The fixture builds a fresh demo grid with its model for each test and shows it offscreen, so
// changed options and columns never carry over. The tests drive the grid in three ways: triggering
// menu actions by item number, calling its setters, and sending mouse or key events. They then
// read back properties, pixel widths and heights, the current cell and the data set behind the
// model. Layout happens in the event loop, so events are run after a resize or a show before sizes
// are read.
struct OptionGrid : testing::Test {
  // Must stay the first member: the two references below are bound through it, and members are
  // initialised in order of declaration.
  std::unique_ptr<config::GridDemo> demo = config::MakeGridDemo();
  TEnhDBGrid& grid = *demo->grid;
  config::TEnhGridModel& model = *demo->model;

  void SetUp() override {
    grid.show();
    QApplication::processEvents();
  }
  // Gives widths in model column order. Hidden columns are left out, since Qt reports a width of 0
  // for them and the expected lists name only the shown ones.
  std::vector<int> Widths() {
    std::vector<int> w;
    for (int c = 0; c < model.columnCount(); ++c)
      if (!grid.isColumnHidden(c)) w.push_back(grid.columnWidth(c));
    return w;
  }
  // Also unhides the listed columns, so a second call replaces the first selection instead of
  // narrowing it.
  void ShowOnly(std::vector<int> columns) {
    for (int c = 0; c < model.columnCount(); ++c)
      grid.setColumnHidden(c, std::find(columns.begin(), columns.end(), c) == columns.end());
  }
  // Sizes the grid so that the width modes have exactly `available` pixels.
  void MakeAvailable(int available) {
    // Grows or shrinks the grid by the missing difference, so that the space taken by borders and
    // headers need not be known: with 280 available and 301 wanted the grid becomes 21 pixels
    // wider. The assertion below catches the case where that space itself changed with the resize.
    grid.resize(grid.width() + available - grid.AvailableWidth(), grid.height());
    QApplication::processEvents();
    ASSERT_EQ(grid.AvailableWidth(), available);
  }
  // Goes through the QAction, so a checkable item flips its own mark just as it does on a user's
  // click.
  void Trigger(int item) { grid.OptionItem(item)->trigger(); }
};

// ---------------------------------------------------------------- option menu

TEST_F(OptionGrid, DefaultsAsConstructed) {
  // The escape \xBF ends at the plus sign because that is no hex digit; a digit or a letter from a
  // to f directly after it would be read as part of the escape.
  EXPECT_EQ(grid.Version(), "3.8+\x83\xBF+03");  // the Greek alpha in CP932
  EXPECT_FALSE(grid.GridAutoSize());
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awNone);
  EXPECT_TRUE(grid.GridAutoWidthOnResize);
  EXPECT_TRUE(grid.DisplayBoolean() && grid.DisplayMemo() && grid.DisplayImages && grid.DisplayDateTime);
  EXPECT_TRUE(grid.ShowTextEllipsis);
  EXPECT_FALSE(grid.ShowTitleEllipsis || grid.UseRowColors() || grid.UseBackgroundPicture() || grid.EnterAsTab);
  EXPECT_EQ(grid.RowColor1, QColor(0xE1, 0xE1, 0xE1));
  EXPECT_EQ(grid.HighlightColor, QColor(0, 0, 0x80));
  EXPECT_EQ(grid.ExMenuOptions(), config::kAllExMenuOptions);
  EXPECT_EQ(grid.LockedCols(), 0);
  EXPECT_EQ(grid.LinesPerRow(), 1);
  EXPECT_EQ(grid.MemoInplaceEditor, config::kMemoEditor);
  EXPECT_TRUE(grid.ExtendedScroll());
}

TEST_F(OptionGrid, MenuHasTheItemsInOrderWithItsSeparators) {
  // The position in this array is the item number that OptionItem and Trigger take throughout the
  // tests, and nullptr stands for a separator. Separators count too: Fixed Columns is 16 and Save
  // Layout is 35, so an item inserted in the middle shifts every number after it.
  const char* captions[37] = {
      "Auto Size", "Auto Width", nullptr, "Display Boolean", "Display Images", "Display Memo",
      "Display Date/Time", nullptr, "Show Text Ellipsis", "Show Title Ellipsis", "Full Size Memo", nullptr,
      "Allow Row Sizing", "Cell Hints", "Multi Line Titles", "Use Row Colors", "Fixed Columns", nullptr,
      "Print Grid", "Print Dataset", nullptr, "Export Grid", nullptr, "Select All", "Unselect All", nullptr,
      "Query By Form", "Sort By Form", nullptr, "Memo Editor Mode", "RichEdit Editor Mode", nullptr,
      "Customize", "Search Mode", nullptr, "Save Layout", "Load Layout"};
  QList<QAction*> shown = grid.OptionMenu()->actions();
  // Fatal on purpose, because the loop below indexes the list up to 36.
  ASSERT_EQ(shown.size(), 37);
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(shown[i], grid.OptionItem(i));
    if (captions[i]) EXPECT_EQ(shown[i]->text().toStdString(), captions[i]) << i;
    else EXPECT_TRUE(shown[i]->isSeparator()) << i;
  }
  QMenu* fixed = grid.OptionItem(16)->menu();
  ASSERT_NE(fixed, nullptr);
  QStringList fixedCaptions;
  for (QAction* a : fixed->actions()) fixedCaptions << a->text();
  EXPECT_EQ(fixedCaptions, QStringList({"0 Fixed Columns", "1 Fixed Column", "2 Fixed Columns", "3 Fixed Columns",
                                        "4 Fixed Columns", "5 Fixed Columns"}));
}

TEST_F(OptionGrid, ItemsToggleTheirPropertiesAndMarksFollowOnOpen) {
  struct Case {
    int item;
    // A closure, because some of the properties are plain fields and others are getters; it reads
    // the current value at each call.
    std::function<bool()> property;
  };
  std::vector<Case> cases = {
      {3, [&] { return grid.DisplayBoolean(); }},   {4, [&] { return grid.DisplayImages; }},
      {5, [&] { return grid.DisplayMemo(); }},      {6, [&] { return grid.DisplayDateTime; }},
      {8, [&] { return grid.ShowTextEllipsis; }},   {9, [&] { return grid.ShowTitleEllipsis; }},
      {12, [&] { return grid.RowSizingAllowed(); }}, {13, [&] { return grid.CellHints; }},
      {14, [&] { return grid.MultiLineTitles(); }}, {15, [&] { return grid.UseRowColors(); }},
      {33, [&] { return grid.SearchMode; }},        {0, [&] { return grid.GridAutoSize(); }},
  };
  for (const Case& c : cases) {
    // Marks are brought in line with the properties here, as the property may have been changed
    // without the menu.
    grid.SyncOptionMenu();
    bool before = c.property();
    EXPECT_EQ(grid.OptionItem(c.item)->isChecked(), before) << c.item;
    Trigger(c.item);
    EXPECT_NE(c.property(), before) << c.item;
    // No second sync comes before this check, so triggering alone has to leave the mark in
    // agreement with the property.
    EXPECT_EQ(grid.OptionItem(c.item)->isChecked(), !before) << c.item;
    // The second trigger restores the starting value, which keeps one case from influencing the
    // next.
    Trigger(c.item);
    EXPECT_EQ(c.property(), before) << c.item;
  }
  // Auto Width is checked apart from the table because its property is a mode and not a bool: the
  // item switches between awNone and awUniform.
  Trigger(1);
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awUniform);
  Trigger(1);
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awNone);
  Trigger(30);
  EXPECT_EQ(grid.MemoInplaceEditor, config::kRichEditEditor);
  grid.SyncOptionMenu();
  EXPECT_FALSE(grid.OptionItem(29)->isChecked());
  EXPECT_TRUE(grid.OptionItem(30)->isChecked());
  grid.FixedColumnsItem(2)->trigger();
  EXPECT_EQ(grid.LockedCols(), 2);
  // Set from code and not by the menu, so the mark still has to move from 2 to 1 in the sync that
  // follows.
  grid.SetLockedCols(1);
  grid.SyncOptionMenu();
  EXPECT_TRUE(grid.FixedColumnsItem(1)->isChecked());
  EXPECT_FALSE(grid.FixedColumnsItem(2)->isChecked());
}

TEST_F(OptionGrid, CommandsCallTheirHooksAndSelectAllSelectsEveryRow) {
  std::vector<std::string> called;
  // Makes a hook that appends its name to the list. The list is captured by reference and the name
  // by value, as the parameter is gone by the time the hook runs.
  auto record = [&](const char* name) { return [&called, name](TEnhDBGrid&) { called.push_back(name); }; };
  // The hooks are assigned by position, so this order must match the order of the members in the
  // hooks' type.
  grid.Hooks = {record("print grid"), record("print data set"), record("export"), record("query"),
                record("sort"), record("customize"), record("save"), record("load")};
  int customized = 0;
  grid.OnCustomize = [&](TEnhDBGrid&) { ++customized; };
  // Starts away from the first row so that the jump back to row 0 can be seen.
  grid.setCurrentIndex(model.index(3, 1));
  // Item 32 runs both the customize hook and OnCustomize, which is why the counter is checked
  // beside the list.
  for (int item : {18, 19, 21, 26, 27, 32, 35, 36}) Trigger(item);
  EXPECT_EQ(called, (std::vector<std::string>{"print grid", "print data set", "export", "query", "sort",
                                               "customize", "save", "load"}));
  EXPECT_EQ(customized, 1);
  EXPECT_EQ(grid.currentIndex().row(), 0);  // print and export end on the first row

  // Select All has to switch dgMultiSelect on itself; Unselect All below takes it off again and
  // returns to the first row.
  Trigger(23);
  EXPECT_TRUE(grid.Options() & config::dgMultiSelect);
  EXPECT_EQ(grid.selectionModel()->selectedRows().size(), model.rowCount());
  grid.setCurrentIndex(model.index(4, 1));
  Trigger(24);
  EXPECT_FALSE(grid.Options() & config::dgMultiSelect);
  EXPECT_TRUE(grid.selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST_F(OptionGrid, ExMenuOptionsShowExactlyTheirCommands) {
  using config::ExOption;
  // A separator is shown with the group that follows it: 28 comes with the two editor modes 29 and
  // 30, and 34 with Save Layout. Separator 2 stays hidden although Auto Size before it is visible,
  // and Load Layout at 36 needs its own option.
  grid.SetExMenuOptions(ExOption(TExMenuOption::exAutoSize) | ExOption(TExMenuOption::exMemoInplaceEditors) |
                        ExOption(TExMenuOption::exSaveLayout));
  std::vector<int> visible;
  for (int i = 0; i < 37; ++i)
    if (grid.OptionItem(i)->isVisible()) visible.push_back(i);
  EXPECT_EQ(visible, (std::vector<int>{0, 28, 29, 30, 34, 35}));
  grid.SetExMenuOptions(config::kAllExMenuOptions);
  for (int i = 0; i < 37; ++i) EXPECT_TRUE(grid.OptionItem(i)->isVisible()) << i;
}

TEST_F(OptionGrid, CornerReleaseOpensTheMenuOnlyWithTitleCheck) {
  // The button in the top left corner is created by QTableView itself and has no accessor, so it
  // is found by its type.
  auto* corner = grid.findChild<QAbstractButton*>();
  ASSERT_NE(corner, nullptr);
  for (bool titleCheck : {false, true}) {
    grid.TitleCheck = titleCheck;
    QTest::mouseClick(corner, Qt::LeftButton, {}, corner->rect().center());
    EXPECT_EQ(grid.OptionMenu()->isVisible(), titleCheck);
    // Closes the popup, which would otherwise stay open and take the mouse input that follows.
    grid.OptionMenu()->hide();
  }
  grid.setCurrentIndex(model.index(2, 1));
  EXPECT_EQ(grid.currentIndex().row(), 2);  // the corner does not select all
}

// ---------------------------------------------------------------- widths

TEST_F(OptionGrid, WidthModesGiveThePixelWidths) {
  ShowOnly({0, 1, 2});
  MakeAvailable(301);
  grid.SetGridAutoWidth(TAutoWidth::awUniform);
  // 301 over three columns is 100 each with 1 pixel left, which goes to the first column.
  EXPECT_EQ(Widths(), (std::vector<int>{101, 100, 100}));
  // The columns' right edges on screen sum up to the available width.
  EXPECT_EQ(grid.columnViewportPosition(2) + grid.columnWidth(2), 301);

  MakeAvailable(401);  // the mode comes back on a resize
  // 401 gives 133 each with 2 pixels left, so the first two columns get one more.
  EXPECT_EQ(Widths(), (std::vector<int>{134, 134, 133}));

  for (int c : {0, 1, 2}) grid.setColumnWidth(c, c == 0 ? 100 : 50);
  grid.SetGridAutoWidth(TAutoWidth::awProportional);  // 100:50:50 of 401
  // The exact shares are 200.5, 100.25 and 100.25. Their whole parts add up to 400, and the one
  // pixel left is in the first column.
  EXPECT_EQ(Widths(), (std::vector<int>{201, 100, 100}));

  // With this off, a width mode lays the columns out once and then falls back to awNone, so the
  // later resize to 301 leaves the widths that were made for 401.
  grid.GridAutoWidthOnResize = false;
  grid.SetGridAutoWidth(TAutoWidth::awUniform);
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awNone);
  MakeAvailable(301);
  EXPECT_EQ(Widths(), (std::vector<int>{134, 134, 133}));
}

TEST_F(OptionGrid, WidestValueModesMeasureTheTexts) {
  QFontMetrics fm(grid.font());
  int name = 1, id = 0;
  ShowOnly({id, name});
  grid.SetGridAutoWidth(TAutoWidth::awWidestValue);
  EXPECT_EQ(grid.columnWidth(name), fm.horizontalAdvance("Abbot Wilhelmina") + 5);
  // The IDs are single digits, and 5 pixels of margin are added to the widest text.
  EXPECT_EQ(grid.columnWidth(id), fm.horizontalAdvance("6") + 5);
  grid.SetGridAutoWidth(TAutoWidth::awWidestValueTitle);
  // With titles included the caption beats the digit; a title counts 2 pixels more than its text
  // before the common margin of 5.
  EXPECT_EQ(grid.columnWidth(id), fm.horizontalAdvance("ID") + 2 + 5);
  // Measuring must leave the data set on the record it was on, here the first.
  EXPECT_EQ(model.DataSet().FieldByName("ID")->AsInteger(), 1);  // the cursor stays

  grid.SetGridAutoWidth(TAutoWidth::awNone);
  grid.SetGridAutoSize(true);
  EXPECT_EQ(grid.columnWidth(id), fm.horizontalAdvance("6") + 5);
  grid.SetGridAutoWidth(TAutoWidth::awUniform);  // a width mode switches auto size off
  EXPECT_FALSE(grid.GridAutoSize());

  // The event may change the mode; without column resizing nothing takes.
  grid.OnAutoWidthChange = [](TEnhDBGrid&, TAutoWidth& mode) { mode = TAutoWidth::awDefault; };
  // The handler receives the mode by reference before it takes effect, so the requested awUniform
  // ends up as awDefault.
  grid.SetGridAutoWidth(TAutoWidth::awUniform);
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awDefault);
  EXPECT_EQ(grid.columnWidth(name), grid.DefaultColumnWidth(name));
  // The handler above is still installed, yet without dgColumnResize the mode ends as awNone and
  // not as the awDefault it asks for.
  grid.SetOptions(grid.Options() & ~config::dgColumnResize);
  grid.SetGridAutoSize(true);
  EXPECT_FALSE(grid.GridAutoSize());
  grid.SetGridAutoWidth(TAutoWidth::awUniform);
  EXPECT_EQ(grid.GridAutoWidth(), TAutoWidth::awNone);
}

// Full-size memo sizes the memo column by its whole longest text and turns
// the memo display on.
TEST_F(OptionGrid, FullSizeMemoMeasuresTheWholeText) {
  int note = 5;
  // Switched off first, so that the next line has something to turn on.
  grid.SetDisplayMemo(false);
  grid.SetFullSizeMemo(true);
  EXPECT_TRUE(grid.DisplayMemo());
  // The width is capped at the client width, so a long memo cannot make its column wider than the
  // visible area.
  EXPECT_EQ(grid.columnWidth(note),
            std::min(QFontMetrics(grid.font()).horizontalAdvance("Likes long walks along the river in the evening") + 5,
                     grid.ClientWidth()));
}

// ---------------------------------------------------------------- locked columns, rows, keys

TEST_F(OptionGrid, LockedColumnsStayInAnOverlayAndCannotBeCurrent) {
  grid.SetLockedCols(2);
  QTableView* locked = grid.LockedView();
  ASSERT_TRUE(locked->isVisible());
  EXPECT_EQ(locked->width(), grid.columnWidth(0) + grid.columnWidth(1));
  EXPECT_GE(grid.currentIndex().column(), 2);
  // Column 0 is locked, so the current cell is moved on to the first unlocked column, 2, in the
  // same row.
  grid.setCurrentIndex(model.index(1, 0));
  QApplication::processEvents();
  EXPECT_EQ(grid.currentIndex().column(), 2);

  // The click lands on the overlay's own viewport, yet it has to move the main grid: row 3 becomes
  // current at column 2, and the data set goes to the record with ID 4.
  QTest::mouseClick(locked->viewport(), Qt::LeftButton, {}, locked->visualRect(model.index(3, 0)).center());
  QApplication::processEvents();
  EXPECT_EQ(grid.currentIndex(), model.index(3, 2));
  EXPECT_EQ(model.DataSet().FieldByName("ID")->AsInteger(), 4);

  // The locked cells take LockedColor, and scrolling leaves them in place.
  grid.resize(260, 200);
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  QImage img = grid.grab().toImage();
  // The cell's rectangle is relative to the overlay, so it is shifted by the overlay's position to
  // fit the picture of the whole grid.
  QRect cell = locked->visualRect(model.index(0, 1)).translated(locked->geometry().topLeft());
  // Sampled 3 pixels inside the right edge, to stay clear of the text and the grid line.
  EXPECT_EQ(img.pixelColor(cell.right() - 3, cell.center().y()), QColor(Qt::gray));

  grid.SetLockedCols(99);  // at most one less than the column count
  // The limit leaves one column unlocked, so a cell that may be current remains; the overlay then
  // spans all columns but the last.
  EXPECT_EQ(locked->width(), [&] {
    int w = 0;
    for (int c = 0; c < model.columnCount() - 1; ++c) w += grid.columnWidth(c);
    return w;
  }());
  grid.SetLockedCols(0);
  EXPECT_FALSE(locked->isVisible());
}

TEST_F(OptionGrid, RowAndTitleHeights) {
  // A line counts 17 pixels here, so 3 lines give 51.
  grid.SetLinesPerRow(3);
  grid.SetMultiLineRows(true);
  EXPECT_EQ(grid.DefaultRowHeight(), 51);
  EXPECT_EQ(grid.rowHeight(4), 51);
  EXPECT_FALSE(grid.RowSizingAllowed());
  // Multi-line rows switched row sizing off above, so they are ended before sizing is allowed
  // again.
  grid.SetMultiLineRows(false);
  grid.SetRowSizingAllowed(true);
  grid.verticalHeader()->resizeSection(2, 30);  // one row resized: every row follows
  EXPECT_EQ(grid.DefaultRowHeight(), 30);
  EXPECT_EQ(grid.rowHeight(5), 30);

  QFontMetrics fm(grid.font());
  EXPECT_EQ(grid.horizontalHeader()->height(), fm.height() + 4);
  // The title is changed in place and the column made narrow before wrapping is turned on, so the
  // header height is worked out from both.
  model.ColumnsForEdit()[1].title = "a title long enough to wrap over lines";
  grid.setColumnWidth(1, 60);
  grid.SetMultiLineTitles(true);
  EXPECT_GT(grid.horizontalHeader()->height(), 2 * fm.height());
  grid.SetMultiLineTitles(false);
  // A fixed height is expected after wrapping ends, while the first check above derives it from
  // the font.
  EXPECT_EQ(grid.horizontalHeader()->height(), 17);

  // A font whose "Wg" is taller than 17 pixels sets the row height.
  QFont big = grid.font();
  big.setPixelSize(40);
  grid.setFont(big);
  int wg = QFontMetrics(big).boundingRect("Wg").height();
  // Without a font this tall the two checks below would not show that the font sets the height.
  ASSERT_GT(wg, 17);
  EXPECT_EQ(grid.DefaultRowHeight(), wg);
  EXPECT_EQ(grid.rowHeight(0), wg);
}

TEST_F(OptionGrid, EnterAsTabMovesToTheNextColumn) {
  grid.setCurrentIndex(model.index(1, 1));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent first with EnterAsTab off, to show that Enter alone leaves the current cell where it is.
  QApplication::sendEvent(&grid, &enter);
  EXPECT_EQ(grid.currentIndex(), model.index(1, 1));
  grid.EnterAsTab = true;
  QApplication::sendEvent(&grid, &enter);
  EXPECT_EQ(grid.currentIndex(), model.index(1, 2));
}

// A column listed in Controls is edited by the named control of the form:
// hidden at load, shown over the cell with the data set in edit state.
TEST_F(OptionGrid, ControlsEditTheirFieldOverTheCell) {
  QWidget form;
  auto* editor = new QLineEdit(&form);
  editor->setObjectName("NameEditor");
  // The grid and the editor now share a parent, the form on which the control is looked up by
  // name.
  grid.setParent(&form);
  grid.Controls.Add("NameEditor", "NAME");
  // The lookup ignores case: the entry was added as NAME. A field without an entry gives null.
  EXPECT_EQ(grid.Controls.FindByField("name")->ControlName, "NameEditor");
  EXPECT_EQ(grid.Controls.FindByField("KANA"), nullptr);
  // The model is set again because the control was listed only after the grid had been built.
  grid.SetGridModel(&model);
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(editor->isVisible());
  grid.setCurrentIndex(model.index(2, 1));
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&grid, &f2);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(model.DataSet().State(), classlib::TDataSetState::dsEdit);
  // The editor is a child of the form, so its position is in form coordinates and the cell's
  // corner is mapped from the viewport to match.
  EXPECT_EQ(editor->geometry().topLeft(),
            grid.viewport()->mapTo(&form, grid.visualRect(model.index(2, 1)).topLeft()));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the editor and not to the grid, as the control is what has to react to Escape while it
  // is shown.
  QApplication::sendEvent(editor, &escape);
  EXPECT_FALSE(editor->isVisible());
  // Leaves no edit pending when the demo is torn down.
  model.DataSet().Cancel();
  // The form is a local and is destroyed before the fixture. A QWidget deletes its children, so
  // the grid has to leave the form first, or the demo would be left with a deleted grid.
  grid.setParent(nullptr);
}

}  // namespace
