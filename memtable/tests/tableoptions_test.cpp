// The table's sort fields and options, activation while stored properties
// are read, IsSequenced, block reads, AutoCalcFields and OnPostError.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/memerror.h"
#include "memtable/tests/exception_message.h"
#include "memtable/tests/tabletest.h"

namespace parvane::memtable {
namespace {

using classlib::TDataAction;
using classlib::TDataSetState;
using classlib::TFieldType;

// Rows "b=2 A=3 a=1 c=1" in insertion order.
void MakeRows(TjexMemTable& table) {
  DefineIdN(table);
  table.Open();
  // The IDs A and a differ only in case, and a and c share N = 1, so the orders below also show
  // how case and ties are settled.
  AddRow(table, "b", 2);
  AddRow(table, "A", 3);
  AddRow(table, "a", 1);
  AddRow(table, "c", 1);
}

TEST(SortFields, OrderTheRowsByTheirFieldsAndOptions) {
  struct Case {
    const char* fields;
    TjexMemTableCompareOptions options;
    const char* rows;
  };
  // In the first case a and c tie on N and ID decides. The suffix :D turns round its own field
  // only, so a still comes before c, while mtcoDescending reverses the whole order, ties included,
  // and gives c before a. With no sort fields the rows keep their insertion order even when
  // mtcoDescending is set.
  const Case cases[] = {
      {"N;ID:L", 0, "a=1 c=1 b=2 A=3"},
      {"N:D;ID:L", 0, "A=3 b=2 a=1 c=1"},
      {"ID", mtcoIgnoreLocale, "A=3 a=1 b=2 c=1"},
      {"ID", mtcoIgnoreLocale | mtcoDescending, "c=1 b=2 a=1 A=3"},
      {"N;ID:L", mtcoDescending, "A=3 b=2 c=1 a=1"},
      {"", mtcoDescending, "b=2 A=3 a=1 c=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + std::to_string(c.options));
    TjexMemTable table;
    MakeRows(table);
    table.SetSortOptions(c.options);
    table.SetSortFields(c.fields);
    EXPECT_EQ(ShownRows(table), c.rows);
    EXPECT_EQ(table.SortFields(), c.fields);
    // Sorting by fields does not show up as a chosen index: both index properties stay empty.
    EXPECT_EQ(table.IndexName(), "");
    EXPECT_EQ(table.IndexFieldNames(), "");
  }
}

TEST(SortFields, FollowPostsReopensAndGiveWayToAChosenIndex) {
  TjexMemTable table;
  DefineIdN(table);
  table.IndexDefs().Add("ByN", "N", 0);
  table.SetSortFields("ID:L");  // kept while closed, applied on open
  table.Open();
  AddRow(table, "m", 5);
  AddRow(table, "d", 9);
  AddRow(table, "x", 1);
  EXPECT_EQ(ShownRows(table), "d=9 m=5 x=1");
  table.First();
  table.Edit();
  // Changing d to z moves the record from first place to last once it is posted.
  table.FieldByName("ID")->SetAsString("z");
  table.Post();
  EXPECT_EQ(ShownRows(table), "m=5 x=1 z=9");
  // A chosen index takes over from the sort fields, so the rows now follow N: 1, 5, 9.
  table.SetIndexName("ByN");
  EXPECT_EQ(ShownRows(table), "x=1 m=5 z=9");
  table.SetSortOptions(mtcoDescending);  // the sort shows again, reversed
  EXPECT_EQ(ShownRows(table), "z=9 x=1 m=5");
  // Without sort fields the insertion order returns, with the edited record still in second place,
  // although the descending option remains set.
  table.SetSortFields("");
  EXPECT_EQ(ShownRows(table), "m=5 z=9 x=1");
  // A text that cannot sort raises and leaves the order and the text.
  table.SetSortFields("N");
  EXPECT_EQ(messageOf([&] { table.SetSortFields("NOPE"); }), "Field 'NOPE' not found");
  EXPECT_EQ(table.SortFields(), "N");
  // mtcoDescending is still in force from above, so N runs 9, 5, 1.
  EXPECT_EQ(ShownRows(table), "z=9 m=5 x=1");
}

TEST(TableActivation, DesignActivationDecidesWhetherALoadingTableOpens) {
  for (bool design : {true, false}) {
    SCOPED_TRACE(design);
    TjexMemTable table;
    DefineIdN(table);
    table.SetDesignActivation(design);
    table.BeginLoading();
    table.Open();
    EXPECT_FALSE(table.Active()) << "nothing opens while the properties are read";
    // The open asked for during loading is held until here, and the design setting decides whether
    // it is carried out.
    table.Loaded();
    EXPECT_EQ(table.Active(), design);
    table.Open();  // asked for after loading, it opens either way
    EXPECT_TRUE(table.Active());
  }
}

TEST(TableCursor, IsSequencedUnlessFiltered) {
  TjexMemTable table;
  MakeRows(table);
  EXPECT_TRUE(table.IsSequenced());
  table.SetFilterText("N = 1");
  table.SetFiltered(true);
  EXPECT_FALSE(table.IsSequenced());
  // The filter text stays in place; switching Filtered off is enough to make the table sequenced
  // again.
  table.SetFiltered(false);
  EXPECT_TRUE(table.IsSequenced());
}

// Counts what the controls are told.
struct EventCounter : classlib::TDataSetObserver {
  int events = 0;
  void DataEvent(classlib::TDataEvent, classlib::TField*) override { ++events; }
};

TEST(TableCursor, ABlockReadWalksEveryRowTellingTheControlsOnlyAtItsEnd) {
  TjexMemTable table;
  MakeRows(table);
  EventCounter counter;
  table.AddObserver(&counter);
  table.First();
  // Whatever was counted while getting to the first row is dropped, so the zero expected below
  // covers only the block read.
  counter.events = 0;
  table.SetBlockReadSize(10);
  EXPECT_EQ(table.State(), TDataSetState::dsBlockRead);
  std::vector<std::string> read;
  for (; !table.Eof(); table.Next()) read.push_back(table.FieldByName("ID")->AsString());
  EXPECT_EQ(read, (std::vector<std::string>{"b", "A", "a", "c"})) << "the first row is read, not skipped";
  EXPECT_EQ(counter.events, 0);
  table.SetBlockReadSize(10);  // unchanged: nothing
  EXPECT_EQ(table.BlockReadSize(), 10);
  // A negative size counts as 0 and ends the block read. Only then do the observers hear of it,
  // and the cursor stays on c, the last row read.
  table.SetBlockReadSize(-1);
  EXPECT_EQ(table.BlockReadSize(), 0);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_GT(counter.events, 0);
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "c");
  // The counter is destroyed before the table, being declared after it, so it must be taken off
  // the table's observers first.
  table.RemoveObserver(&counter);
}

TEST(TableCursor, AutoCalcFieldsDecidesWhetherAnEditRecalculates) {
  for (bool autoCalc : {true, false}) {
    SCOPED_TRACE(autoCalc);
    TjexMemTable table;
    table.AddField("ID", TFieldType::ftString, 10);
    classlib::TField& twice = table.AddField("TWICE", TFieldType::ftString, 20, classlib::TFieldKind::fkCalculated);
    table.OnCalcFields = [&](classlib::TDataSet* ds) { twice.SetAsString(ds->FieldByName("ID")->AsString() + "!"); };
    table.Open();
    table.SetAutoCalcFields(autoCalc);
    // Posting this record calculates TWICE as a!, the value that remains during the edit when
    // automatic calculation is off.
    table.AppendRecord({classlib::Variant("a")});
    table.Edit();
    table.FieldByName("ID")->SetAsString("b");
    EXPECT_EQ(twice.AsString(), autoCalc ? "b!" : "a!");
    table.Post();
    EXPECT_EQ(twice.AsString(), "b!") << "a record read is always calculated";
  }
}

TEST(TableCursor, OnPostErrorFailsAbortsOrRetries) {
  struct Case {
    TDataAction action;
    const char* message;  // of what Post raises
    TDataSetState after;
    int rows;
  };
  // daFail raises the original error and daAbort replaces it with its own message; both leave the
  // new record in insert state. daRetry posts again, and as the handler has changed the ID to b,
  // the second post succeeds and leaves two rows.
  const Case cases[] = {
      {TDataAction::daFail, kDuplicateIndexValue, TDataSetState::dsInsert, 1},
      {TDataAction::daAbort, "Operation aborted", TDataSetState::dsInsert, 1},
      {TDataAction::daRetry, "(no exception)", TDataSetState::dsBrowse, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    TjexMemTable table;
    DefineIdN(table);
    table.IndexDefs().Add("U", "ID", classlib::ixUnique);
    table.Open();
    AddRow(table, "a", 1);
    std::vector<std::string> errors;
    // The action is passed by reference, and what the handler leaves in it decides how Post goes
    // on.
    table.OnPostError = [&](classlib::TDataSet* ds, const classlib::Exception& error, TDataAction& action) {
      errors.push_back(error.message());
      action = c.action;
      // A retry posts what the handler mended.
      if (c.action == TDataAction::daRetry) ds->FieldByName("ID")->SetAsString("b");
    };
    table.Append();
    table.FieldByName("ID")->SetAsString("a");
    EXPECT_EQ(messageOf([&] { table.Post(); }), c.message);
    // One entry, even for the retry, shows that the handler ran once and the second attempt met no
    // error.
    EXPECT_EQ(errors, (std::vector<std::string>{kDuplicateIndexValue}));
    EXPECT_EQ(table.State(), c.after);
    // A record still being inserted is given up first, so the count below covers posted rows only.
    if (table.State() == TDataSetState::dsInsert) table.Cancel();
    EXPECT_EQ(table.RecordCount(), c.rows);
  }
}

}  // namespace
}  // namespace parvane::memtable
