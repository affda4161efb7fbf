// The enhanced grid's option menu reaching the printout and the dialogs.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "config/enhgrid.h"
#include "config/griddialogs/enhcolselect.h"
#include "config/griddialogs/gridhooks.h"
#include "config/griddialogs/tests/fixture.h"
#include "platform/ui/headless.h"

using namespace parvane;
using namespace parvane::config;
using config::testing::PeopleTable;

namespace {

// Keeps the text of each message box and answers OK, so that a refusal can be checked without a
// window waiting for a click.
class BoxRecorder : public ui::HeadlessUiServices {
 public:
  std::vector<std::string> texts;
  int MessageBox(std::string_view text, std::string_view, std::uint32_t) override {
    texts.emplace_back(text);
    return ui::IDOK;
  }
};

// Runs `act` on the first visible top-level widget of type W once the menu
// command has opened it.
template <typename W>
void WhenShown(std::function<void(W&)> act) {
  // Must be called before the menu command: the command blocks in its dialog's loop, and this
  // timer fires inside that loop. It fires once, and does nothing if no such window is visible by
  // then.
  QTimer::singleShot(0, [act] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<W*>(widget); found && found->isVisible()) return act(*found);
  });
}

struct HookedGrid : ::testing::Test {
  PeopleTable people;  // columns: ID NAME KANA OK NOTE (SECRET is not visible)
  // Members are destroyed in reverse order, so the grid goes before its model and the model before
  // the table it reads.
  TEnhGridModel model{people.table};
  TEnhDBGrid grid;
  BoxRecorder ui;
  int customized = 0;
  void SetUp() override {
    grid.SetGridModel(&model);
    InstallGridDialogs(grid, ui);
    grid.OnCustomize = [this](TEnhDBGrid&) { ++customized; };
    grid.show();
    QApplication::processEvents();
  }
  void Trigger(int item) { grid.OptionItem(item)->trigger(); }
};

}  // namespace

TEST_F(HookedGrid, QueryAndSortByFormRefuseForAMemoryTable) {
  // Both commands refuse with the same text, so two equal entries are expected.
  Trigger(26);
  Trigger(27);
  EXPECT_EQ(ui.texts, (std::vector<std::string>(2, "QBF called for a Grid with a DataSource that is not a Table")));
}

TEST_F(HookedGrid, CustomizeHidesTheUntickedFieldsColumn) {
  // Row 1 of the dialog's list and column 1 of the grid both have to be NAME for the checks below
  // to mean anything.
  ASSERT_EQ(model.Columns()[1].field, "NAME");
  ASSERT_FALSE(grid.isColumnHidden(1));
  WhenShown<TEnhColSelectFrm>([](TEnhColSelectFrm& dialog) {
    dialog.ColList()->item(1)->setCheckState(Qt::Unchecked);
    dialog.findChild<QPushButton*>("Okbtn")->click();
  });
  Trigger(32);
  EXPECT_TRUE(grid.isColumnHidden(1));
  EXPECT_FALSE(model.Columns()[1].visible);
  EXPECT_FALSE(grid.isColumnHidden(0));
  EXPECT_EQ(customized, 1);
  // A hidden column stays in the report's list, marked not visible, so the indexes still agree
  // with the grid's.
  std::vector<ReportGridColumn> printed = ReportColumnsOfGrid(grid);
  ASSERT_EQ(printed.size(), model.Columns().size());
  EXPECT_FALSE(printed[1].visible);
  EXPECT_EQ(printed[2].width, grid.columnWidth(2));
  EXPECT_EQ(printed[2].title, model.Columns()[2].title);
}

TEST_F(HookedGrid, PrintCommandsPreviewUnderTheReportCaption) {
  struct Case {
    int item;
    std::string caption;
    QString title;
  };
  // An empty caption falls back to the default title; the other is CP932 in the grid and must
  // arrive decoded in the window title.
  const Case cases[] = {{18, "", "Data Printout"}, {19, config::testing::Ansi(u"一覧"), QString::fromUtf16(u"一覧")}};
  for (const Case& c : cases) {
    grid.ReportCaption = c.caption;
    QString shown;
    int pages = 0;
    WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
      shown = dialog.windowTitle();
      if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
      // Ends the dialog's loop. Without it Trigger would not return; since it does, the locals
      // captured by reference are still alive when written.
      dialog.reject();
    });
    Trigger(c.item);
    EXPECT_EQ(shown, c.title) << c.item;
    EXPECT_EQ(pages, 1) << c.item;
    EXPECT_TRUE(ui.texts.empty()) << ui.texts.front();
  }
}
