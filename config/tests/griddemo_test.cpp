// The demo program's grid, set up as the program sets it up, driven through
// its option menu and its keys: export, layouts, the query refusal and the
// incremental search all reach the demo table.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/griddemo_data.h"
#include "config/tests/gridfixture.h"
#include "platform/os/registry.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;

namespace {

constexpr int kExportGrid = 21, kQueryByForm = 26, kSaveLayout = 35, kLoadLayout = 36;
constexpr int kName = 1;  // the NAME column

struct DemoProgramGrid : ::testing::Test {
  std::string folder = os::createTempFolder("PV~");
  os::Registry registry{folder + "/registry.ini"};
  config::testing::BoxRecorder ui;
  std::unique_ptr<config::GridDemo> demo = config::MakeGridDemo(/*editable=*/true);
  config::TEnhDBGrid& grid = *demo->grid;

  void SetUp() override {
    config::InstallGridDemoTools(*demo, ui, registry);
    grid.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    demo.reset();
    std::filesystem::remove_all(folder);
  }
  void Type(const QString& text) {
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(&grid, &event);
  }
};

TEST_F(DemoProgramGrid, ExportWritesEveryRowWithAllItsSeparators) {
  setenv("PARVANE_HOME", folder.c_str(), 1);
  grid.OptionItem(kExportGrid)->trigger();
  unsetenv("PARVANE_HOME");
  std::ifstream in(folder + "/DataExport.Dat", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.back(), '\r');
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 5) << line;
  }
  EXPECT_EQ(lines[0].substr(0, lines[0].find('|', 2) + 1), "1|" + text::cp932(u"山田 太郎") + "|");
  // A line break inside the memo is written as a blank: the row stays one line.
  EXPECT_TRUE(lines[3].starts_with("4|abel|" + text::cp932(u"ｱﾍﾞﾙ") + "|")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with("|2|Second line of a note\r")) << lines[3];
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "|Exported To File: " + folder + "/DataExport.Dat");
}

TEST_F(DemoProgramGrid, ALayoutSavedInTheRegistryComesBackAndQueriesAreRefused) {
  grid.setColumnWidth(kName, 150);
  grid.OptionItem(kSaveLayout)->trigger();
  grid.setColumnWidth(kName, 60);
  grid.setColumnHidden(kName + 1, true);
  grid.OptionItem(kLoadLayout)->trigger();
  EXPECT_EQ(grid.columnWidth(kName), 150);
  EXPECT_FALSE(grid.isColumnHidden(kName + 1));
  EXPECT_TRUE(std::filesystem::exists(folder + "/registry.ini"));

  grid.OptionItem(kQueryByForm)->trigger();
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().find("QBF called for a Grid with a DataSource that is not a Table"), std::string::npos);
}

TEST_F(DemoProgramGrid, TypedKeysSearchTheNamesAndLeaveTheTablesFilterAlone) {
  grid.ReadOnly = true;
  grid.setCurrentIndex(demo->model->index(0, kName));
  // Case does not matter; the search starts from the current row.
  Type("a");
  EXPECT_EQ(grid.currentIndex().row(), 2);  // Abbot Wilhelmina
  Type("b");
  Type("e");
  EXPECT_EQ(grid.currentIndex().row(), 3);  // abel
  EXPECT_EQ(demo->table.FieldByName("NAME")->AsString(), "abel");
  EXPECT_FALSE(demo->table.Filtered());
  EXPECT_EQ(demo->table.Filter(), "");
}

}  // namespace
