// The enhanced grid over the demo table, offscreen: toggling, clipboard,
// wheel, column drag with its edge scroll, and painting checked by pixels.
#include "config/enhgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "config/griddemo_data.h"
#include "platform/classlib/field.h"
#include "platform/text/cp932.h"

using namespace parvane;
using config::TEnhDBGrid;
namespace cl = parvane::classlib;

namespace {

struct DemoGrid : testing::Test {
  std::unique_ptr<config::GridDemo> demo = config::MakeGridDemo();
  TEnhDBGrid& grid = *demo->grid;
  config::TEnhGridModel& model = *demo->model;
  memtable::TjexMemTable& table = demo->table;

  void SetUp() override {
    grid.show();
    QApplication::processEvents();
  }
  int Col(const char* field) {
    for (int c = 0; c < model.columnCount(); ++c)
      if (model.Columns()[c].field == field) return c;
    return -1;
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&grid, &e);
  }
  std::string Cp932Field(const char* name) { return table.FieldByName(name)->AsString(); }
  // The grid rendered, and a cell's rectangle in its coordinates.
  QImage Shot() { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRect Cell(int row, int column) {
    return grid.visualRect(model.index(row, column)).translated(grid.viewport()->geometry().topLeft());
  }
  static int CountPixels(const QImage& img, QRect r, const std::function<bool(QColor)>& pick) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += pick(img.pixelColor(x, y)) ? 1 : 0;
    return n;
  }
};

// ---------------------------------------------------------------- check boxes

TEST_F(DemoGrid, ClickSpaceEnterAndF2ToggleTheBooleanCell) {
  int active = Col("ACTIVE");
  grid.setCurrentIndex(model.index(1, active));
  for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_F2}) {
    bool before = table.FieldByName("ACTIVE")->AsBoolean();
    Key(key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    EXPECT_NE(table.FieldByName("ACTIVE")->AsBoolean(), before) << key;
    EXPECT_EQ(model.Check(1, active), before ? Qt::Unchecked : Qt::Checked) << key;
  }
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(model.index(0, active)).center());
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
  EXPECT_FALSE(table.FieldByName("ACTIVE")->AsBoolean());
  EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
}

// A refused toggle is cancelled: the stored value stays (a null would change
// what the row means), the data set is back in browse state.
TEST_F(DemoGrid, FailedToggleCancelsAndKeepsTheValue) {
  int active = Col("ACTIVE");
  struct Case {
    const char* name;
    std::function<void()> arm;
  };
  std::vector<Case> cases = {
      {"field validation", [&] { table.FieldByName("ACTIVE")->OnValidate = [](cl::TField*) { throw std::runtime_error("no"); }; }},
      {"before post", [&] { table.BeforePost = [](cl::TDataSet*) { throw std::runtime_error("no"); }; }},
  };
  for (const Case& c : cases) {
    table.FieldByName("ACTIVE")->OnValidate = nullptr;
    table.BeforePost = nullptr;
    c.arm();
    EXPECT_FALSE(model.Toggle(0, active)) << c.name;
    EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse) << c.name;
    table.First();
    EXPECT_FALSE(table.FieldByName("ACTIVE")->IsNull()) << c.name;
    EXPECT_TRUE(table.FieldByName("ACTIVE")->AsBoolean()) << c.name;
    EXPECT_EQ(model.Check(0, active), Qt::Checked) << c.name;
  }
}

// With the boolean event an integer field is a check box: checked when it
// differs from ValueUnChecked; a toggle stores ValueChecked or ValueUnChecked.
TEST_F(DemoGrid, IntegerFieldAsBooleanByTheEvent) {
  model.IsBooleanField = [](const cl::TField& f) { return f.FieldName() == "LEVEL" || f.FieldName() == "ACTIVE"; };
  model.ValueChecked = 7;
  model.ValueUnChecked = 1;
  model.Reload();
  int level = Col("LEVEL");
  struct Case {
    int row, before;
    Qt::CheckState shown;
    int after;
  } cases[] = {{0, 3, Qt::Checked, 1}, {1, 1, Qt::Unchecked, 7}, {2, 0, Qt::Checked, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(model.Check(c.row, level), c.shown) << c.row;
    ASSERT_TRUE(model.Toggle(c.row, level));
    EXPECT_EQ(table.FieldByName("LEVEL")->AsInteger(), c.after) << c.row;
  }
  EXPECT_EQ(model.Check(0, Col("ACTIVE")), Qt::Checked);  // a true boolean field stays as it is
}

// ---------------------------------------------------------------- keys and wheel

TEST_F(DemoGrid, CtrlCCopiesAndCtrlVPastesOnlyWhileEditing) {
  int name = Col("NAME");
  grid.setCurrentIndex(model.index(1, name));
  QApplication::clipboard()->setText("before");
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf16(u"佐藤 花子"));

  QApplication::clipboard()->setText(QString::fromUtf16(u"新しい名"));
  Key(Qt::Key_V, Qt::ControlModifier);  // browse state: refused
  EXPECT_EQ(Cp932Field("NAME"), text::cp932(u"佐藤 花子"));

  table.Edit();
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Cp932Field("NAME"), text::cp932(u"新しい名"));
  EXPECT_EQ(model.Text(1, name), QString::fromUtf16(u"新しい名"));
  table.Post();

  grid.ReadOnly = true;  // a read-only grid neither copies nor pastes
  QApplication::clipboard()->setText("kept");
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST_F(DemoGrid, WheelMovesOneRecordPerNotchUnlessHandled) {
  grid.setCurrentIndex(model.index(0, Col("NAME")));
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(20, 20), grid.mapToGlobal(QPointF(20, 20)), {}, QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &e);
  };
  wheel(-240);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
  wheel(120);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
  wheel(-60);  // half a notch waits for the other half
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
  wheel(-60);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
  int downs = 0;
  grid.OnMouseWheelDown = [&](TEnhDBGrid&, Qt::KeyboardModifiers, QPoint, bool& handled) {
    ++downs;
    handled = true;
  };
  wheel(-120);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 3);
}

// The grid follows the data set's cursor when someone else moves it.
TEST_F(DemoGrid, CurrentRowFollowsTheCursor) {
  grid.setCurrentIndex(model.index(1, Col("NAME")));
  table.Last();
  EXPECT_EQ(grid.currentIndex(), model.index(5, Col("NAME")));
  table.First();
  EXPECT_EQ(grid.currentIndex().row(), 0);
  grid.setCurrentIndex(model.index(3, Col("NAME")));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 4);
}

// ---------------------------------------------------------------- column drag

TEST_F(DemoGrid, DraggedTitleScrollsAtTheRightEdgeEvery500msAndDrops) {
  grid.resize(220, 200);
  QApplication::processEvents();
  QHeaderView* titles = grid.horizontalHeader();
  QWidget* port = titles->viewport();
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, port->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  };
  int name = Col("NAME");
  int from = titles->sectionViewportPosition(name) + titles->sectionSize(name) / 2;
  grid.setCurrentIndex(model.index(3, Col("ID")));
  send(QEvent::MouseButtonPress, {from, 5}, Qt::LeftButton);
  ASSERT_TRUE(grid.Dragging());
  QScrollBar* bar = grid.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 0);
  send(QEvent::MouseMove, {port->width() - 2, 5}, Qt::LeftButton);
  EXPECT_TRUE(grid.EdgeTimerActive());
  QTest::qWait(1150);
  EXPECT_EQ(bar->value(), 2);
  send(QEvent::MouseMove, {port->width() / 2, 5}, Qt::LeftButton);  // out of the zone
  EXPECT_FALSE(grid.EdgeTimerActive());
  QTest::qWait(600);
  EXPECT_EQ(bar->value(), 2);
  send(QEvent::MouseMove, {2, 5}, Qt::LeftButton);  // the left zone scrolls back
  QTest::qWait(1150);
  EXPECT_EQ(bar->value(), 0);

  std::string dragged = model.Columns()[name].field;
  int target = titles->logicalIndexAt(port->width() / 2);
  send(QEvent::MouseButtonRelease, {port->width() / 2, 5}, Qt::NoButton);
  EXPECT_FALSE(grid.Dragging());
  EXPECT_EQ(model.Columns()[target].field, dragged);
  EXPECT_EQ(grid.currentIndex().row(), 3);  // the current record is kept
  EXPECT_EQ(model.Columns()[grid.currentIndex().column()].field, "ID");
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 4);
}

// A dropped column leaves the view scrolled back by one column.
TEST_F(DemoGrid, AColumnMoveScrollsBackOneColumn) {
  grid.resize(220, 200);
  QApplication::processEvents();
  QHeaderView* titles = grid.horizontalHeader();
  QWidget* port = titles->viewport();
  QScrollBar* bar = grid.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 2);
  bar->setValue(2);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, port->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  };
  const int column = titles->logicalIndexAt(port->width() / 2);
  const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2;
  const std::string moved = model.Columns()[column].field;
  send(QEvent::MouseButtonPress, {x, 5}, Qt::LeftButton);
  ASSERT_TRUE(grid.Dragging());
  send(QEvent::MouseMove, {x + titles->sectionSize(column), 5}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {x + titles->sectionSize(column), 5}, Qt::NoButton);
  EXPECT_NE(model.Columns()[column].field, moved);
  EXPECT_EQ(bar->value(), 1);
}

// Down (or Page Down) on the last row appends a record whose row shows at
// once; without AllowAutoAppend the cursor stays on the last row.
TEST_F(DemoGrid, MovingPastTheLastRowAppendsARecord) {
  const int name = Col("NAME");
  ASSERT_EQ(model.rowCount(), 6);
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    grid.AllowAutoAppend = allow;
    grid.setCurrentIndex(model.index(5, name));
    Key(Qt::Key_Down);
    if (!allow) {
      EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
      EXPECT_EQ(model.rowCount(), 6);
      continue;
    }
    ASSERT_EQ(table.State(), cl::TDataSetState::dsInsert);
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_TRUE(model.ShowsInsertedRow());
    EXPECT_EQ(grid.currentIndex(), model.index(6, name));
    table.FieldByName("NAME")->SetAsString("new row");
    EXPECT_EQ(model.Text(6, name), "new row");
    table.Cancel();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(table.RecordCount(), 6);
  }
  grid.setCurrentIndex(model.index(5, name));
  Key(Qt::Key_PageDown);
  ASSERT_EQ(table.State(), cl::TDataSetState::dsInsert);
  table.FieldByName("NAME")->SetAsString("kept");
  table.Post();
  EXPECT_FALSE(model.ShowsInsertedRow());
  EXPECT_EQ(table.RecordCount(), 7);
  ASSERT_EQ(model.rowCount(), 7);
  EXPECT_EQ(model.Text(6, name), "kept");
}

// Every key that leaves the last row downwards appends, Tab included where it
// would wrap to the next row (from the last column); a Tab that stays in its
// row or wraps to a row that exists moves on and appends nothing. Without
// AllowAutoAppend nothing is added.
TEST_F(DemoGrid, WhichKeysAppendARow) {
  const int name = Col("NAME"), last = model.columnCount() - 1;
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    int row, column;
    bool allow;
    bool appends;
    int toRow, toColumn;  // where the cursor goes when nothing is appended
  } cases[] = {
      {"Down", Qt::Key_Down, {}, 5, name, true, true, 0, 0},
      {"Page Down", Qt::Key_PageDown, {}, 5, name, true, true, 0, 0},
      {"Tab from the last column", Qt::Key_Tab, {}, 5, last, true, true, 0, 0},
      {"Down, no append", Qt::Key_Down, {}, 5, name, false, false, 5, name},
      {"Page Down, no append", Qt::Key_PageDown, {}, 5, name, false, false, 5, name},
      {"Tab from the last column, no append (wraps to the top)", Qt::Key_Tab, {}, 5, last, false, false, 0, 0},
      {"Tab within the last row", Qt::Key_Tab, {}, 5, name, true, false, 5, name + 1},
      {"Tab from the last column of another row", Qt::Key_Tab, {}, 4, last, true, false, 5, 0},
      {"Shift+Tab from the last column", Qt::Key_Backtab, Qt::ShiftModifier, 5, last, true, false, 5, last - 1},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, 5, name, true, false, 5, name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid.AllowAutoAppend = c.allow;
    grid.setCurrentIndex(model.index(c.row, c.column));
    Key(c.key, c.mods);
    if (c.appends) {
      ASSERT_EQ(table.State(), cl::TDataSetState::dsInsert);
      EXPECT_EQ(model.rowCount(), 7);
      EXPECT_EQ(grid.currentIndex().row(), 6);
      EXPECT_EQ(grid.currentIndex().column(), c.key == Qt::Key_Tab ? 0 : c.column);
      table.Cancel();
    } else {
      EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
      EXPECT_EQ(grid.currentIndex(), model.index(c.toRow, c.toColumn));
    }
    EXPECT_EQ(model.rowCount(), 6);
  }
  // The new row's cursor goes to the first column shown.
  grid.AllowAutoAppend = true;
  grid.setColumnHidden(0, true);
  grid.setCurrentIndex(model.index(5, last));
  Key(Qt::Key_Tab);
  ASSERT_EQ(table.State(), cl::TDataSetState::dsInsert);
  EXPECT_EQ(grid.currentIndex(), model.index(6, 1));
  table.Cancel();
}

// With EnterAsTab, Enter in the last column of the last row appends as Tab does.
TEST_F(DemoGrid, EnterAsTabAppendsFromTheLastCell) {
  grid.EnterAsTab = true;
  grid.setCurrentIndex(model.index(5, model.columnCount() - 1));
  Key(Qt::Key_Return);
  ASSERT_EQ(table.State(), cl::TDataSetState::dsInsert);
  EXPECT_EQ(grid.currentIndex(), model.index(6, 0));
  table.Cancel();
}

// ---------------------------------------------------------------- painting

TEST_F(DemoGrid, PaintingByPixels) {
  grid.SetOptions(grid.Options() | config::dgAlwaysShowSelection);
  grid.SetDefaultRowHeight(grid.horizontalHeader()->height());
  int active = Col("ACTIVE"), name = Col("NAME");
  grid.setCurrentIndex(model.index(1, name));
  QApplication::processEvents();
  QImage img = Shot();
  auto at = [&](int row, int col) {  // a spot right of the text
    QRect r = Cell(row, col);
    return img.pixelColor(r.right() - 3, r.center().y());
  };
  EXPECT_EQ(at(1, name), QColor(0, 0, 0x80));  // the current cell in the highlight colour
  EXPECT_EQ(at(2, name), grid.palette().color(QPalette::Base));

  auto dark = [](QColor c) { return c.lightness() < 60; };
  auto grey = [](QColor c) { return c == QColor(Qt::gray); };
  EXPECT_GT(CountPixels(img, Cell(0, active), dark), 4);    // checked
  EXPECT_EQ(CountPixels(img, Cell(1, active), dark), 0);    // unchecked: a grey frame only
  EXPECT_GT(CountPixels(img, Cell(1, active), grey), 20);
  EXPECT_EQ(CountPixels(img, Cell(5, active), grey), 0);    // null: no box
  model.NullEqaulFalse = true;
  model.Reload();
  img = Shot();
  EXPECT_GT(CountPixels(img, Cell(5, active), grey), 20);

  // The indicator marks the current record only.
  QRect indicator(0, Cell(1, 0).top(), grid.verticalHeader()->width(), Cell(1, 0).height());
  EXPECT_GT(CountPixels(img, indicator, dark), 3);
  EXPECT_EQ(CountPixels(img, indicator.translated(0, Cell(3, 0).top() - indicator.top()), dark), 0);

  // Row colours go by the cell's top over the row pitch: with a title row as
  // tall as a data row the first, third and fifth rows take RowColor1.
  grid.SetUseRowColors(true);
  img = Shot();
  EXPECT_EQ(at(2, name), QColor(0xE1, 0xE1, 0xE1));
  EXPECT_EQ(at(3, name), grid.palette().color(QPalette::Base));
  EXPECT_EQ(at(4, name), QColor(0xE1, 0xE1, 0xE1));
  EXPECT_EQ(at(1, name), QColor(0, 0, 0x80));  // selection wins over the row colour
}

// What fills an unselected cell under each painting property; the two
// backgrounds switch each other off.
TEST_F(DemoGrid, CellBackgroundsByProperty) {
  int name = Col("NAME");
  grid.setCurrentIndex(model.index(0, Col("ID")));
  QImage green(800, 600, QImage::Format_RGB32);
  green.fill(QColor(0, 200, 0));
  grid.BackgroundPicture = green;
  QColor base = grid.palette().color(QPalette::Base);
  struct Case {
    const char* name;
    std::function<void()> set;
    QColor row2, row3;
  };
  std::vector<Case> cases = {
      {"plain", [] {}, base, base},
      {"picture", [&] { grid.SetUseBackgroundPicture(true); }, QColor(0, 200, 0), QColor(0, 200, 0)},
      {"row colours switch the picture off", [&] { grid.SetUseRowColors(true); }, QColor(0xE1, 0xE1, 0xE1), base},
      {"picture switches row colours off", [&] { grid.SetUseBackgroundPicture(true); }, QColor(0, 200, 0),
       QColor(0, 200, 0)},
      {"3D cells on the fixed colour",
       [&] {
         grid.SetUseBackgroundPicture(false);
         grid.Cells3D = true;
       },
       grid.palette().color(QPalette::Button), grid.palette().color(QPalette::Button)},
      {"attribute event on unselected rows",
       [&] {
         grid.Cells3D = false;
         grid.OnApplyCellAttribute = [](TEnhDBGrid&, cl::TField& f, QPainter& canvas, QStyle::State) {
           if (f.FieldName() == "NAME") canvas.setBrush(Qt::red);
         };
       },
       QColor(Qt::red), QColor(Qt::red)},
  };
  grid.SetDefaultRowHeight(grid.horizontalHeader()->height());
  for (const Case& c : cases) {
    c.set();
    QImage img = Shot();
    auto spot = [&](int row) {
      QRect r = Cell(row, name);
      return img.pixelColor(r.right() - 3, r.center().y());
    };
    EXPECT_EQ(spot(2), c.row2) << c.name;
    EXPECT_EQ(spot(3), c.row3) << c.name;
  }
  EXPECT_FALSE(grid.UseRowColors());
}

// The corner check mark, the focus rectangle and the hot-track colour, each
// seen by pixels with its property off and on.
TEST_F(DemoGrid, CornerFocusRectAndHotTrackByPixels) {
  int name = Col("NAME");
  grid.SetOptions(grid.Options() | config::dgAlwaysShowSelection);
  grid.setCurrentIndex(model.index(1, name));
  auto dark = [](QColor c) { return c.lightness() < 60; };
  auto white = [](QColor c) { return c == QColor(Qt::white); };
  auto bluish = [](QColor c) { return c.blue() > c.red() + 60; };
  QRect corner(0, 0, grid.verticalHeader()->width(), grid.horizontalHeader()->height());
  auto focusEdge = [&] {
    QRect r = Cell(1, name);
    return QRect(r.left(), r.top(), r.width() - 2, 1);
  };
  auto textOf = [&] { return Cell(3, name); };
  struct Case {
    const char* name;
    std::function<void(bool)> set;
    std::function<QRect()> region;
    std::function<bool(QColor)> pick;
  };
  std::vector<Case> cases = {
      {"TitleCheck", [&](bool on) { grid.TitleCheck = on; }, [&] { return corner; }, dark},
      {"DrawFocusRect", [&](bool on) { grid.DrawFocusRect = on; }, focusEdge, white},
      {"HotTrack",
       [&](bool on) {
         grid.HotTrack = on;
         QEvent enter(QEvent::Enter);
         QApplication::sendEvent(&grid, &enter);
       },
       textOf, bluish},
  };
  for (const Case& c : cases) {
    c.set(false);
    EXPECT_EQ(CountPixels(Shot(), c.region(), c.pick), 0) << c.name;
    c.set(true);
    EXPECT_GT(CountPixels(Shot(), c.region(), c.pick), 2) << c.name;
  }
  QEvent leave(QEvent::Leave);  // the colour goes back when the mouse leaves
  QApplication::sendEvent(&grid, &leave);
  EXPECT_EQ(CountPixels(Shot(), textOf(), bluish), 0);
}

TEST_F(DemoGrid, RightClickGoesToTheHandlerOrThePopupMenu) {
  QMenu popup;
  popup.addAction("x");
  grid.PopupMenu = &popup;
  QPoint inside = grid.visualRect(model.index(2, 1)).center();
  QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, inside);
  EXPECT_TRUE(popup.isVisible());
  popup.hide();
  int rightClicks = 0;
  grid.OnRightClick = [&](TEnhDBGrid&) { ++rightClicks; };
  QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, inside);
  EXPECT_EQ(rightClicks, 1);
  EXPECT_FALSE(popup.isVisible());
}

}  // namespace
