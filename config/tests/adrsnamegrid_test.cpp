/*
 * Runs the check-box grid over an in-memory table of three rows, through direct calls of Toggle
 * and through key and mouse events sent to a view. The fixture fills the table, locks PATH and
 * TITLE again and then builds the model, so a test starts with rows a, b and c of which b alone is
 * ticked. Ticks are read back from the model; where the stored value matters, the test moves the
 * table's cursor to the row and reads CHK itself. The model works on the fixture's table, so
 * TearDown drops it while the table still exists.
 */
#include "config/adrsnamegrid.h"

#include <QApplication>
#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "memtable/datafiles.h"
#include "platform/classlib/field.h"

using namespace parvane;
using config::AdrsNameModel;
using config::GridColumn;
namespace cl = parvane::classlib;

namespace {

void AddRow(memtable::TjexMemTable& t, bool chk, const char* path, const char* title) {
  t.Append();
  t.FieldByName("CHK")->SetAsBoolean(chk);
  t.FieldByName("PATH")->SetAsString(path);
  t.FieldByName("TITLE")->SetAsString(title);
  t.Post();
}

struct GridFixture : testing::Test {
  memtable::TjexMemTable table;
  std::unique_ptr<AdrsNameModel> model;
  void SetUp() override {
    memtable::SetupAdrsNameTable(table, memtable::AdrsNameUse::Settings);
    // The rows come from a file in the window; here they are added by hand.
    table.FieldByName("PATH")->SetReadOnly(false);
    table.FieldByName("TITLE")->SetReadOnly(false);
    AddRow(table, false, "a.nsf", "A");
    AddRow(table, true, "b.nsf", "B");
    AddRow(table, false, "c.nsf", "C");
    table.FieldByName("PATH")->SetReadOnly(true);
    table.FieldByName("TITLE")->SetReadOnly(true);
    // Model column 0 is the tick and column 1 the path, the numbers the tests pass to index(). The
    // last argument names the field that Toggle changes.
    model = std::make_unique<AdrsNameModel>(
        table, std::vector<GridColumn>{{"CHK", "x", 32, Qt::AlignCenter}, {"PATH", "p"}, {"TITLE", "t"}}, "CHK");
  }
  void TearDown() override { model.reset(); }
  Qt::CheckState Check(int row) { return model->data(model->index(row, 0), Qt::CheckStateRole).value<Qt::CheckState>(); }
};

TEST_F(GridFixture, CacheShowsRowsWithoutMovingTheCursor) {
  table.First();
  table.Next();
  // First and Next put the cursor on b.nsf. A reload that walked the rows and stayed at either end
  // would give a.nsf or c.nsf below.
  std::string at = table.FieldByName("PATH")->AsString();
  model->Reload();
  EXPECT_EQ(table.FieldByName("PATH")->AsString(), at);
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->data(model->index(2, 1), Qt::DisplayRole).toString(), "c.nsf");
  EXPECT_EQ(Check(1), Qt::Checked);
  EXPECT_EQ(Check(0), Qt::Unchecked);
}

TEST_F(GridFixture, ToggleTwiceDirect) {
  EXPECT_TRUE(model->Toggle(0));
  EXPECT_EQ(Check(0), Qt::Checked);
  table.First();
  EXPECT_TRUE(table.FieldByName("CHK")->AsBoolean());
  EXPECT_TRUE(model->Toggle(0));
  EXPECT_EQ(Check(0), Qt::Unchecked);
}

TEST_F(GridFixture, KeysToggleOnlyTheCheckColumnAndNeverAddRows) {
  config::TEnhGridView view;
  view.SetGridModel(model.get());
  view.setCurrentIndex(model->index(0, 0));
  for (int key : {Qt::Key_Space, Qt::Key_F2, Qt::Key_Return}) {
    // Set again for each key, so a key that moves the current cell cannot send the next one to
    // another row.
    view.setCurrentIndex(model->index(0, 0));
    Qt::CheckState before = Check(0);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(&view, &press);
    EXPECT_NE(Check(0), before) << key;
  }
  // Three toggles from unticked go on, off, on, so the row ends ticked; the table is then asked
  // too, as the model could show a tick it never stored.
  EXPECT_EQ(Check(0), Qt::Checked);
  table.First();
  EXPECT_TRUE(table.FieldByName("CHK")->AsBoolean());

  view.setCurrentIndex(model->index(0, 1));  // PATH: read-only
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(&view, &space);
  QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  QApplication::sendEvent(&view, &insert);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier);
  QApplication::sendEvent(&view, &del);
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "a.nsf");
}

TEST_F(GridFixture, FieldDisplayFacts) {
  cl::TField* chk = table.FieldByName("CHK");
  cl::TField* path = table.FieldByName("PATH");
  EXPECT_TRUE(chk->CanModify());
  EXPECT_FALSE(path->CanModify());  // read-only in the settings window
  EXPECT_EQ(path->DisplayWidth(), 80);
  EXPECT_EQ(path->Alignment(), cl::TAlignment::taLeftJustify);
  path->SetAlignment(cl::TAlignment::taCenter);
  EXPECT_EQ(path->Alignment(), cl::TAlignment::taCenter);
  EXPECT_EQ(path->Index(), 1);
  // Moving PATH from 1 to 0 pushes CHK from 0 to 1.
  path->SetIndex(0);
  EXPECT_EQ(table.Fields(0), path);
  EXPECT_EQ(chk->Index(), 1);
  table.First();
  EXPECT_EQ(path->DisplayText(), "a.nsf");  // values stay bound after the move
  chk->SetReadOnly(true);
  EXPECT_FALSE(chk->CanModify());
  // Toggle goes by the field: once CHK is read-only it returns false.
  EXPECT_FALSE(model->Toggle(0));
}

// A CHK the table refuses stays as stored: a null would drop that address
// book from every later run.
TEST_F(GridFixture, RefusedTickKeepsTheStoredValue) {
  // The exception leaves Toggle's post unfinished. Toggle must swallow it, return false and take
  // the table out of edit state. Row 1 starts ticked, so a change that got through would read
  // false and a lost value null.
  table.BeforePost = [](cl::TDataSet*) { throw std::runtime_error("refused"); };
  EXPECT_FALSE(model->Toggle(1));
  EXPECT_EQ(table.State(), cl::TDataSetState::dsBrowse);
  table.First();
  table.Next();
  EXPECT_FALSE(table.FieldByName("CHK")->IsNull());
  EXPECT_TRUE(table.FieldByName("CHK")->AsBoolean());
  EXPECT_EQ(Check(1), Qt::Checked);
}

// The window's list: rows of 16 pixels, no option menu from the corner.
TEST_F(GridFixture, TheWindowsGridOffersNoOptionMenu) {
  config::TEnhGridView view;
  view.SetGridModel(model.get());
  view.show();
  EXPECT_EQ(view.rowHeight(0), 16);
  EXPECT_FALSE(view.TitleCheck);
  // The corner button is looked up by type, and it gets a press and a release because Qt counts a
  // click only from both.
  auto* corner = view.findChild<QAbstractButton*>();
  ASSERT_NE(corner, nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, corner->rect().center(), corner->mapToGlobal(corner->rect().center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, corner->rect().center(),
                      corner->mapToGlobal(corner->rect().center()), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(corner, &press);
  QApplication::sendEvent(corner, &release);
  EXPECT_FALSE(view.OptionMenu()->isVisible());
}

}  // namespace
