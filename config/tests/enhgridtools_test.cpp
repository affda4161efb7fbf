// The search, export, layout and editors attached to an enhanced grid: the
// option menu's "Export Grid", "Save Layout" and "Load Layout" items, a
// damaged layout refused through the grid's error event with nothing changed,
// and the grid's own properties deciding about editors and search.
#include "config/enhgridtools.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/tests/gridfixture.h"
#include "platform/classlib/exception.h"
#include "platform/os/registry.h"
#include "platform/os/tempfiles.h"

using namespace parvane;
using config::TEnhDBGrid;
namespace cl = parvane::classlib;

namespace {

// The tests work the grid from outside: they trigger option menu actions or send key events, then
// read the outcome from the exported file, the registry kept in an ini file, the recorded message
// boxes and the collected errors. The fixture builds table, edit model, grid and tools in that
// order, since the later ones refer to the earlier ones. Column state is compared as one string
// from Shown, so a single check covers order, visibility and width together.
constexpr int kExportGrid = 21, kSaveLayout = 35, kLoadLayout = 36;

struct ToolsTest : ::testing::Test {
  // Must stay declared before the registry, whose path is built from it during member
  // initialisation.
  std::string folder = os::createTempFolder("PV~");
  os::Registry registry{folder + "/registry.ini"};
  memtable::TjexMemTable table;
  config::testing::BoxRecorder ui;
  std::unique_ptr<config::TEnhGridEditModel> model;
  std::unique_ptr<TEnhDBGrid> grid;
  config::TEnhGridTools* tools = nullptr;
  std::vector<std::string> errors;

  void SetUp() override {
    config::testing::OpenGridTable(table, {{"first", "memo", 2001, 1}, {"", "two", 0, 2}});
    table.FieldByName("RICH")->SetVisible(false);
    model = std::make_unique<config::TEnhGridEditModel>(table);
    grid = std::make_unique<TEnhDBGrid>();
    grid->SetGridModel(model.get());
    grid->SetOptions(config::dgEditing | config::dgTitles | config::dgIndicator | config::dgColumnResize |
                     config::dgColLines | config::dgRowLines);
    // Library exceptions give their text through message(), others through what(). Collecting them
    // in a list lets a test check how often an error was raised as well as what it said.
    grid->OnError = [this](const std::exception& e) {
      auto* own = dynamic_cast<const cl::Exception*>(&e);
      errors.push_back(own ? own->message() : e.what());
    };
    tools = new config::TEnhGridTools(*grid, ui, registry);
    grid->resize(500, 200);
    grid->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The grid holds a plain pointer to the model, so it has to go first.
    grid.reset();
    model.reset();
    std::filesystem::remove_all(folder);
  }
  // The shown columns as "FIELD:width".
  std::string Shown() {
    // Goes by the model's column index, so a new order shows up here only through the model's
    // Columns(). Hidden columns are left out, and an entry ends with a blank, the last one
    // included.
    std::string out;
    for (int c = 0; c < model->columnCount(); ++c)
      if (!grid->isColumnHidden(c)) out += model->Columns()[c].field + ":" + std::to_string(grid->columnWidth(c)) + " ";
    return out;
  }
};

TEST_F(ToolsTest, ExportGridWritesTheShownColumnsIntoTheProgramFolder) {
  table.First();
  // Taken from the field itself, so the expected line does not depend on a date format.
  const std::string born = table.FieldByName("BORN")->DisplayText();
  // With the table left on its last record, an export that began at the current record would miss
  // the first row.
  table.Last();
  setenv("PARVANE_HOME", folder.c_str(), 1);
  grid->OptionItem(kExportGrid)->trigger();
  unsetenv("PARVANE_HOME");
  std::ifstream in(folder + "/DataExport.Dat", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The hidden RICH column is not exported; an empty cell keeps its separators.
  EXPECT_EQ(bytes.str(), "first|memo|" + born + "|1\r\n|two||2\r\n");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "|Exported To File: " + folder + "/DataExport.Dat");
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ToolsTest, LayoutRoundTripAndARefusedLayout) {
  grid->setColumnWidth(0, 90);
  grid->setColumnWidth(4, 33);
  grid->OptionItem(kSaveLayout)->trigger();
  const std::string saved = Shown();

  // Moves away from the saved state in both width and visibility, so the load has something to
  // restore.
  grid->setColumnWidth(0, 40);
  grid->setColumnHidden(2, true);
  grid->OptionItem(kLoadLayout)->trigger();
  EXPECT_EQ(Shown(), saved);

  // A damaged width: the conversion error, and the columns stay as they are.
  registry.writeValue(os::RegRoot::CurrentUser, u"Software\\EnhGrid", u"Column1", os::RegValue::string(u"NOTE,wide"));
  // The saved layout gives this column 90. At 41, a load that applied it before failing on the
  // damaged entry would show in the comparison.
  grid->setColumnWidth(0, 41);
  const std::string before = Shown();
  grid->OptionItem(kLoadLayout)->trigger();
  EXPECT_EQ(Shown(), before);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "'wide' is not a valid integer value");
}

// Only two columns are stored, with KIND ahead of NAME: the load must put them in that order and
// leave the others out of view. Automatic sizing is switched on beforehand, so finding it off
// afterwards is the load's doing.
TEST_F(ToolsTest, LoadLayoutPutsTheStoredOrderFirst) {
  registry.writeValue(os::RegRoot::CurrentUser, u"Software\\EnhGrid", u"Column0", os::RegValue::string(u"KIND,50"));
  registry.writeValue(os::RegRoot::CurrentUser, u"Software\\EnhGrid", u"Column1", os::RegValue::string(u"NAME,70"));
  grid->SetGridAutoSize(true);
  grid->OptionItem(kLoadLayout)->trigger();
  EXPECT_EQ(Shown(), "KIND:50 NAME:70 ");
  EXPECT_FALSE(grid->GridAutoSize());
}

TEST_F(ToolsTest, TheGridsOptionsDecideAboutEditorsAndSearch) {
  auto press = [&](int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(grid.get(), &event);
  };
  grid->setCurrentIndex(model->index(0, 1));
  press(Qt::Key_F2, {});
  auto* memo = qobject_cast<QPlainTextEdit*>(grid->indexWidget(model->index(0, 1)));
  ASSERT_NE(memo, nullptr);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(memo, &escape);
  QApplication::processEvents();

  grid->ReadOnly = true;
  grid->setCurrentIndex(model->index(1, 1));
  press(Qt::Key_F2, {});
  EXPECT_EQ(grid->indexWidget(model->index(1, 1)), nullptr);
  // The name in row 1 is empty and the only match, "first", lies above it, so the search has to
  // reach rows before the current one.
  grid->setCurrentIndex(model->index(1, 0));
  press(0, "f");
  EXPECT_EQ(tools->SearchKeys().Search().SearchText(), "f");
  EXPECT_EQ(grid->currentIndex(), model->index(0, 0));
}

}  // namespace
