// Export of the grid's rows: the file's bytes for a table of cases (empty
// cells, separators inside texts, CP932 texts, the columns' order), and the
// file replaced in one step with the user told where it went.
#include "config/gridexport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/tests/gridfixture.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;
using config::TExportDelimiter;
using config::testing::GridRow;

namespace {

// Binary mode keeps the \r\n pairs as they are on disk, since the tests compare exact bytes. A
// file that cannot be opened yields an empty string, so it shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(GridExport, FileBytes) {
  // The second CP932 byte of ソ is 0x5C, the backslash, so it would expose code that takes single
  // bytes for characters. The bar after it is plain text in the case separated by quotes.
  const std::string nihon = text::cp932(u"日本"), kana = text::cp932(u"ｶﾅ"), so = text::cp932(u"ソ|");
  struct Case {
    const char* what;
    std::vector<GridRow> rows;
    std::vector<std::string> columns;
    TExportDelimiter delimiter;
    std::string bytes;
  };
  // Nothing is quoted or escaped, so separators can pile up: the text ";" aside, a note of ","
  // gives "a,b" + "," + "," + "," + "5", and a note of one quote gives three quotes in a row.
  const std::vector<Case> cases = {
      {"empty cells keep every separator",
       {{"abc", "n1", 0, 1}, {"", "n2", 0, 2}, {"", "", 0, 3}},
       {"NAME", "NOTE", "KIND"},
       TExportDelimiter::Pipe,
       "abc|n1|1\r\n|n2|2\r\n||3\r\n"},
      {"a text holding the separator is written as it is",
       {{"a,b", ",", 0, 5}},
       {"NAME", "NOTE", "KIND"},
       TExportDelimiter::Comma,
       "a,b,,,5\r\n"},
      {"CP932 texts, the quote as separator",
       {{nihon, kana, 0, 7}, {so, "\"", 0, 8}},
       {"NAME", "NOTE", "KIND"},
       TExportDelimiter::Quote,
       nihon + "\"" + kana + "\"7\r\n" + so + "\"\"\"8\r\n"},
      {"a line break inside a text keeps the row on one line",
       {{"x", "two\r\nlines\nand\rmore", 0, 1}},
       {"NAME", "NOTE", "KIND"},
       TExportDelimiter::Pipe,
       "x|two lines and more|1\r\n"},
      {"the grid's columns in its order", {{"x", "y", 0, 9}}, {"KIND", "NAME"}, TExportDelimiter::Pipe, "9|x\r\n"},
      {"no rows", {}, {"NAME"}, TExportDelimiter::Pipe, ""},
  };
  for (const Case& c : cases) {
    memtable::TjexMemTable table;
    config::testing::OpenGridTable(table, c.rows);
    // Starting on the last row proves that the export goes back to the first row itself; in the
    // cases with several rows, RecNo 1 afterwards also shows that the cursor was moved.
    if (!c.rows.empty()) table.Last();
    EXPECT_EQ(config::ExportText(table, c.columns, c.delimiter), c.bytes) << c.what;
    if (!c.rows.empty()) {
      EXPECT_EQ(table.RecNo(), 1) << c.what;
    }
  }
}

TEST(GridExport, ReplacesTheFileAndSaysWhere) {
  const std::string folder = os::createTempFolder("PV~");
  // The old content is longer than the five new bytes, so overwriting without truncating would
  // leave a tail behind.
  const std::string file = folder + "/DataExport.Dat";
  { std::ofstream(file) << "an older and much longer export\r\n"; }
  memtable::TjexMemTable table;
  config::testing::OpenGridTable(table, {{"a", "b", 0, 1}});
  config::testing::BoxRecorder ui;
  config::ExportGrid(table, {"NAME", "KIND"}, TExportDelimiter::Pipe, file, ui);
  EXPECT_EQ(ReadFile(file), "a|1\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
  ASSERT_EQ(ui.boxes.size(), 1u);
  // BoxRecorder joins caption and text with a bar, so the leading bar means an empty caption.
  EXPECT_EQ(ui.boxes[0], "|Exported To File: " + file);
  std::filesystem::remove_all(folder);
}

}  // namespace
