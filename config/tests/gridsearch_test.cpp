// Incremental search over an in-memory table: which keys search, where the
// cursor lands as a text grows, a quote inside the text, and that the data
// set's own filter (text, options, the rows a filtered set shows) is what it
// was after every key.
#include "config/gridsearch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "config/adrsnamegrid.h"
#include "config/gridsearchkeys.h"
#include "config/tests/gridfixture.h"

using namespace parvane;
using config::TGridIncrementalSearch;
using config::testing::CurrentName;

namespace {

struct SearchTest : ::testing::Test {
  memtable::TjexMemTable table;
  void SetUp() override {
    config::testing::OpenGridTable(table, {{"Apple", "", 0, 1},
                                           {"abacus", "", 0, 2},
                                           {"Abc", "", 0, 2},
                                           {"b'c", "", 0, 1},
                                           {"bob", "", 0, 2},
                                           {"12x", "", 0, 1}});
  }
  classlib::TField& Name() { return *table.FieldByName("NAME"); }
};

TEST_F(SearchTest, TypedTextsMoveToTheFirstMatchFromTheCurrentRow) {
  struct Step {
    char16_t key;
    std::string row;   // where the cursor is after the key
    std::string text;  // the search text after the key
  };
  // A key that matches nothing leaves the row and drops the character.
  const std::vector<Step> steps = {{u'a', "Apple", "a"}, {u'B', "abacus", "aB"}, {u'c', "Abc", "aBc"},
                                   {u'z', "Abc", "aBc"}};
  TGridIncrementalSearch search(table);
  for (const Step& step : steps) {
    EXPECT_TRUE(search.KeyTyped(Name(), step.key));
    EXPECT_EQ(CurrentName(table), step.row) << char(step.key);
    EXPECT_EQ(search.SearchText(), step.text) << char(step.key);
  }
  search.Clear();
  for (char16_t key : {u'b', u'\'', u'c'}) EXPECT_TRUE(search.KeyTyped(Name(), key));
  EXPECT_EQ(CurrentName(table), "b'c");
  EXPECT_EQ(search.SearchText(), "b'c");
  search.Clear();
  for (char16_t key : {u'1', u'2'}) EXPECT_TRUE(search.KeyTyped(Name(), key));
  EXPECT_EQ(CurrentName(table), "12x");
  EXPECT_EQ(table.State(), classlib::TDataSetState::dsBrowse);
}

TEST_F(SearchTest, OnlySearchKeysOnStringColumnsSearch) {
  TGridIncrementalSearch search(table);
  for (char16_t key : {u':', u'~', u'\u00E9', u'\u3042', u'\t'}) EXPECT_FALSE(search.KeyTyped(Name(), key)) << int(key);
  EXPECT_FALSE(search.KeyTyped(*table.FieldByName("KIND"), u'1'));
  EXPECT_TRUE(search.SearchText().empty());
  for (char16_t key : {u' ', u'/', u'0', u'9', u'Z'}) EXPECT_TRUE(TGridIncrementalSearch::IsSearchKey(key));
}

TEST(SearchFilterText, QuotesAreDoubledInsideTheLiterals) {
  EXPECT_EQ(TGridIncrementalSearch::FilterFor("NAME", "o'k"),
            "upper(\"NAME\") >= 'O''K' and upper(\"NAME\") <= 'O''K\xFF'");
}

TEST_F(SearchTest, TheDataSetsOwnFilterIsPutBack) {
  classlib::TFilterOptions own;
  own.noPartialCompare = true;
  table.SetFilterOptions(own);
  table.SetFilterText("KIND = 2");
  TGridIncrementalSearch search(table);
  for (bool filtered : {false, true}) {
    table.SetFiltered(filtered);
    const int rows = table.RecordCount();
    search.Clear();
    // With the filter on, "Apple" and "b'c" are not shown: the search skips them.
    EXPECT_TRUE(search.KeyTyped(Name(), u'b'));
    EXPECT_EQ(CurrentName(table), filtered ? "bob" : "b'c") << filtered;
    EXPECT_TRUE(search.KeyTyped(Name(), u'\''));
    EXPECT_EQ(search.SearchText(), filtered ? "b" : "b'");
    EXPECT_EQ(table.Filter(), "KIND = 2");
    EXPECT_FALSE(table.FilterOptions().caseInsensitive);
    EXPECT_TRUE(table.FilterOptions().noPartialCompare);
    EXPECT_EQ(table.Filtered(), filtered);
    EXPECT_EQ(table.RecordCount(), rows);
  }
}

// Typing on the view: the current cell follows the search, a grid that can
// be edited or selects whole rows does not search, and a scroll ends it.
TEST_F(SearchTest, KeysOnAReadOnlyViewSearch) {
  for (int i = 0; i < 40; ++i) table.AppendRecord({classlib::Variant("zz" + std::to_string(i))});
  config::TDataSetCellSource cells(table, {"NAME", "KIND"});
  config::AdrsNameModel model(table, {{"NAME", "n", 80}, {"KIND", "k", 40}}, "");
  QTableView view;
  view.setModel(&model);
  view.resize(300, 150);
  view.show();
  QApplication::processEvents();
  config::testing::BoxRecorder ui;
  auto* keys = new config::TGridSearchKeys(view, cells, ui);
  auto type = [&](const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&view, &press);
    }
  };
  view.setCurrentIndex(model.index(0, 0));
  // (The view's own type-ahead may still move the cursor.)
  type("bo");
  EXPECT_TRUE(keys->Search().SearchText().empty()) << "an editable grid does not search";

  keys->ReadOnly = true;
  view.setCurrentIndex(model.index(0, 0));
  type("zz3");
  EXPECT_EQ(view.currentIndex(), model.index(6 + 3, 0));
  EXPECT_EQ(keys->Search().SearchText(), "zz3");
  type("9");
  EXPECT_EQ(view.currentIndex(), model.index(6 + 39, 0));
  EXPECT_EQ(keys->Search().SearchText(), "zz39");
  view.verticalScrollBar()->setValue(0);
  EXPECT_TRUE(keys->Search().SearchText().empty());

  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setCurrentIndex(model.index(0, 0));
  type("b");
  EXPECT_TRUE(keys->Search().SearchText().empty()) << "a grid selecting rows does not search";
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
