// The in-memory table over the data-set framework: editing, indexes, order,
// bookmarks, filtering and the fixed error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/tests/exception_message.h"
#include "memtable/memtable.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::EDatabaseError;
using classlib::TFieldType;

// Drives one in-memory table through its public data-set calls and checks the rows, cursor, index
// contents and error texts that result. Fields and indexes are declared while the table is closed;
// Open then makes it ready for rows. Rows go in through Append or Insert, field writes and Post,
// and are read back by walking from First to Eof, in the order of the chosen index or in row order
// when none is chosen. The reading helpers therefore move the cursor, so a test that needs a
// certain row seeks it again before it edits or deletes. GoogleTest builds a new fixture for each
// test, so no rows carry over between tests.
class MemTableTest : public ::testing::Test {
 protected:
  // ID String 10, NAME String 20, N Integer.
  void Define() {
    table.FieldDefs().Add("ID", TFieldType::ftString, 10);
    table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
    table.FieldDefs().Add("N", TFieldType::ftInteger);
  }
  // If Post raises, the exception passes straight through and the table stays in insert state.
  // Tests that expect a refusal therefore spell out Append, Set and Post themselves and then
  // Cancel.
  void Add(const std::string& id, const std::string& name = "", int n = 0) {
    table.Append();
    Set(id, name, n);
    table.Post();
  }
  void Set(const std::string& id, const std::string& name, int n) {
    table.FieldByName("ID")->SetAsString(id);
    // An empty name writes nothing, so NAME stays as the new record left it instead of being
    // assigned an empty string.
    if (!name.empty()) table.FieldByName("NAME")->SetAsString(name);
    table.FieldByName("N")->SetAsInteger(n);
  }
  // The values of a column in the current order, the cursor left on the first row.
  std::vector<std::string> Column(const std::string& name) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(name)->AsString());
    table.First();
    return values;
  }
  std::vector<std::string> Ids() { return Column("ID"); }
  // Scans from the first row in the current order, so it sees just the rows that the active index
  // and filter let through. On success the cursor stays on the first match, ready for Edit, Delete
  // or GetBookmark; on failure it is left at Eof.
  bool Seek(const std::string& id) {
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("ID")->AsString() == id) return true;
    }
    return false;
  }
  TjexMemTable table;
};

using Rows = std::vector<std::string>;

TEST_F(MemTableTest, UniquePostIsRejectedAndTheStoreStaysUnchanged) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.Open();
  Add("1", "one");
  Add("2", "two");
  table.Append();
  Set("1", "again", 0);
  EXPECT_EQ(messageOf([&] { table.Post(); }), kDuplicateIndexValue);
  // A refused Post does not drop the record being entered: the table is still inserting, and it
  // takes the Cancel below to return to browsing.
  EXPECT_EQ(table.State(), TDataSetState::dsInsert);
  EXPECT_EQ(table.Store().RecordCount(), 2);
  // The clash must be found before any index takes the new row. An entry left behind by the
  // refused record would show here as a count of 3.
  for (int i = 0; i < table.Indexes().IndexCount(); ++i) EXPECT_EQ(table.Indexes().Index(i).Count(), 2);
  table.Cancel();
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));

  // An edit onto another record's key is refused the same way.
  ASSERT_TRUE(Seek("2"));
  table.Edit();
  table.FieldByName("ID")->SetAsString("1");
  EXPECT_EQ(messageOf([&] { table.Post(); }), kDuplicateIndexValue);
  table.Cancel();
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));
  // Re-posting a record with its own key is no clash.
  ASSERT_TRUE(Seek("2"));
  // The index already holds "2" for this very record, so the uniqueness check has to leave the
  // record's own entry out of the comparison.
  table.Edit();
  table.FieldByName("NAME")->SetAsString("TWO");
  table.Post();
  EXPECT_EQ(Column("NAME"), (Rows{"one", "TWO"}));
}

TEST_F(MemTableTest, AppendRecordChecksUniqueKeysLikePost) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.SetIndexName("BYID");
  table.Open();
  // Values are matched to fields by position: ID, NAME, N. With BYID active the place of a row
  // comes from its key, so "1" is listed before "2" although it is added later.
  table.AppendRecord({classlib::Variant("2"), classlib::Variant("two"), classlib::Variant(2)});
  table.InsertRecord({classlib::Variant("1"), classlib::Variant(), classlib::Variant(1)});
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  // Just the first field is given here. Unlike a refused Post, a refused AppendRecord cleans up
  // after itself: the table is back in browse state with no Cancel.
  EXPECT_EQ(messageOf([&] { table.AppendRecord({classlib::Variant("1")}); }), kDuplicateIndexValue);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table.Store().RecordCount(), 2);
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));
  EXPECT_EQ(Column("NAME"), (Rows{"", "two"}));
}

TEST_F(MemTableTest, CollationOrderOfIndexOptions) {
  table.FieldDefs().Add("V", TFieldType::ftString, 10);
  // Ordering can be asked for in two ways, by letters after a colon in the field list or by option
  // flags. The cases pair them up: ":D" must sort like ixDescending and ":C" like
  // ixCaseInsensitive.
  struct Case {
    const char* fields;
    classlib::TIndexOptions options;
    Rows expected;
  };
  // The load order b, a, B, A gives slots 0, 1, 2, 3. The plain order compares letters first and
  // puts lower case ahead of upper, while ":L" sorts by byte value, 65 and 66 before 97 and 98.
  // With ":CD" the tied pair b (slot 0) and B (slot 2) comes out as B, b.
  const Case cases[] = {
      {"V", 0, {"a", "A", "b", "B"}},
      {"V:L", 0, {"A", "B", "a", "b"}},
      {"V", classlib::ixDescending, {"B", "b", "A", "a"}},
      {"V:D", 0, {"B", "b", "A", "a"}},
      {"V:LD", 0, {"b", "a", "B", "A"}},
      {"V:C", 0, {"a", "A", "b", "B"}},  // case-insensitive: equal pairs keep slot order
      {"V:CD", 0, {"B", "b", "A", "a"}},  // descending reverses the slot order of ties too
      {"V", classlib::ixCaseInsensitive, {"a", "A", "b", "B"}},
  };
  for (const Case& c : cases) {
    TjexMemTable t;
    t.FieldDefs().Add("V", TFieldType::ftString, 10);
    t.IndexDefs().Add("X", c.fields, c.options);
    t.Open();
    t.SetEnableIndexes(false);  // loaded first, then sorted: equal keys fall back to slot order
    for (const char* v : {"b", "a", "B", "A"}) {
      t.Append();
      t.FieldByName("V")->SetAsString(v);
      t.Post();
    }
    t.SetEnableIndexes(true);
    // The rows were posted while indexes were off, so X has to be rebuilt from the stored rows.
    // Marking the indexes dirty is what makes RefreshIndexes do that.
    t.Indexes().DirtyAllIndexes();
    t.RefreshIndexes();
    t.SetIndexName("X");
    Rows got;
    for (t.First(); !t.Eof(); t.Next()) got.push_back(t.FieldByName("V")->AsString());
    EXPECT_EQ(got, c.expected) << c.fields << " options " << c.options;
  }
}

TEST_F(MemTableTest, EqualKeysKeepSlotOrderOnRebuildAndANewEqualKeyGoesFirst) {
  Define();
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.Open();
  table.SetEnableIndexes(false);
  Add("1", "same");
  Add("2", "other");
  Add("3", "same");
  table.SetEnableIndexes(true);
  table.Indexes().DirtyAllIndexes();
  table.RefreshIndexes();
  // Selects BYNAME through the field it covers, not through its name.
  table.SetIndexFieldNames("NAME");
  EXPECT_EQ(Ids(), (Rows{"2", "1", "3"}));
  // With the index live, a new key goes in front of its equals, giving 4, 1, 3 where a rebuild
  // would sort the same rows by slot as 1, 3, 4. The order among equal keys thus depends on how
  // the index was filled.
  Add("4", "same");
  EXPECT_EQ(Ids(), (Rows{"2", "4", "1", "3"}));
}

TEST_F(MemTableTest, RebuildOfAUniqueIndexOverDuplicatesRaises) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.Open();
  table.SetEnableIndexes(false);  // as a file load does: no check per record
  Add("1");
  Add("1");
  table.SetEnableIndexes(true);
  table.Indexes().DirtyAllIndexes();
  // The duplicate goes unnoticed while the rows are posted and the indexes are marked; it surfaces
  // at the rebuild, so callers that load in bulk must expect the error from this call.
  EXPECT_EQ(messageOf([&] { table.RefreshIndexes(); }), kDuplicateIndexValue);
}

TEST_F(MemTableTest, WritingOutsideEditAndReadOnlyFields) {
  Define();
  table.Open();
  Add("1");
  // After Post the table is browsing, and a field write needs Edit, Insert or Append first.
  EXPECT_EQ(messageOf([&] { table.FieldByName("ID")->SetAsString("x"); }), kNotInEditMode);
  table.FieldByName("NAME")->SetReadOnly(true);
  table.Edit();
  EXPECT_EQ(messageOf([&] { table.FieldByName("NAME")->SetAsString("x"); }), "Field NAME is read only");
  table.SetIgnoreReadOnly(true);  // a file load fills read-only fields
  table.FieldByName("NAME")->SetAsString("loaded");
  table.SetIgnoreReadOnly(false);
  table.Post();
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "loaded");
  // The table-wide flag acts earlier than the field flag: Edit itself is refused, whereas a
  // read-only field lets Edit through and refuses the write.
  table.SetReadOnly(true);
  EXPECT_THROW(table.Edit(), EDatabaseError);
}

TEST_F(MemTableTest, FieldsOfAClosedTable) {
  // The field object is made before Open and survives Close, so this reference can still be used
  // on the closed table below.
  classlib::TField& id = table.AddField("ID", TFieldType::ftString, 10);
  table.Open();
  table.Append();
  id.SetAsString("1");
  table.Post();
  table.Close();
  EXPECT_EQ(table.FieldCount(), 1);  // fields made beforehand stay
  // A closed table has no current record. Reading a field then quietly gives null, while writing
  // to it, moving the cursor or asking for the count raises.
  EXPECT_TRUE(id.IsNull());
  EXPECT_EQ(messageOf([&] { id.SetAsString("x"); }), kNotInEditMode);
  EXPECT_EQ(messageOf([&] { table.First(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(messageOf([&] { table.RecordCount(); }), "Cannot perform this operation on a closed dataset");
}

TEST_F(MemTableTest, InsertGoesBeforeTheCurrentRowAppendGoesLast) {
  Define();
  table.Open();
  table.Insert();  // empty table: first row
  Set("b", "", 0);
  table.Post();
  Add("d");
  // The rows grow as b; b, d; b, c, d; a, b, c, d. Each Insert takes its place from the row under
  // the cursor, so the cursor has to be put on that row first.
  ASSERT_TRUE(Seek("d"));
  table.Insert();
  Set("c", "", 0);
  table.Post();
  table.First();
  table.Insert();
  Set("a", "", 0);
  table.Post();
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "a");  // the cursor shows the new row
  Add("e");
  EXPECT_EQ(Ids(), (Rows{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(table.RecordCount(), 5);
}

TEST_F(MemTableTest, IndexFieldNamesWithoutADefinitionKeepsTheOrder) {
  Define();
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.SetIndexFieldNames("ID");  // set while closed, as the programs do
  table.Open();
  // No index covers ID, so the request made before Open has no effect and the rows keep the order
  // in which they were added.
  Add("b", "2");
  Add("a", "1");
  EXPECT_EQ(Ids(), (Rows{"b", "a"}));
  // Field names are matched without regard to case, and the property then reads back in the
  // spelling of the index definition.
  table.SetIndexFieldNames("name");
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
  EXPECT_EQ(Ids(), (Rows{"a", "b"}));
  // A field list that no index covers leaves the earlier choice in force; an empty list, as below,
  // is what returns to row order.
  table.SetIndexFieldNames("ID;NAME");
  EXPECT_EQ(table.IndexFieldNames(), "NAME");
  EXPECT_EQ(Ids(), (Rows{"a", "b"}));
  table.SetIndexFieldNames("");
  EXPECT_EQ(Ids(), (Rows{"b", "a"}));
}

TEST_F(MemTableTest, IndexChosenBeforeOpenIsUsedAtEveryOpen) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.SetIndexName("BYID");
  // Close discards the rows but keeps the index choice. That is why the second round can add the
  // same ids to a unique index without a clash and still find BYID active.
  for (int round = 0; round < 2; ++round) {
    table.Open();
    EXPECT_EQ(table.CurrentIndex()->Name(), "BYID");
    Add("b");
    Add("a");
    EXPECT_EQ(Ids(), (Rows{"a", "b"}));
    table.Close();
    EXPECT_EQ(table.IndexName(), "BYID");
  }
}

TEST_F(MemTableTest, CloseEmptiesTheTable) {
  Define();
  table.Open();
  Add("1");
  Add("2");
  table.Close();
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.RecordCount(), 0);
  // On an empty table both end flags are set at once, so a loop that tests Eof first never runs
  // its body.
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_THROW(table.Delete(), EDatabaseError);
}

TEST_F(MemTableTest, FilteredRecordCountAndNavigation) {
  Define();
  table.Open();
  for (int i = 1; i <= 6; ++i) Add(std::to_string(i), "", i);
  table.OnFilterRecord = [](classlib::TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("N")->AsInteger() % 2 == 0;
  };
  EXPECT_EQ(table.RecordCount(), 6);  // not filtered yet
  table.SetFiltered(true);
  // The count follows the filter: of N = 1 to 6 just 2, 4 and 6 pass, so it drops from 6 to 3
  // although no row was removed.
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(Ids(), (Rows{"2", "4", "6"}));
  table.Last();
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "6");
  table.Prior();
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "4");
  table.SetFiltered(false);
  EXPECT_EQ(Ids(), (Rows{"1", "2", "3", "4", "5", "6"}));
  // Find operations apply the filter even while navigation does not.
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "2");
  EXPECT_TRUE(table.FindNext());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "4");
  EXPECT_TRUE(table.FindLast());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "6");
  // With no further match the call returns false and leaves the cursor on "6", so the FindPrior
  // below starts from there and reaches "4".
  EXPECT_FALSE(table.FindNext());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "6");
  EXPECT_TRUE(table.FindPrior());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "4");
}

TEST_F(MemTableTest, PurgeByFindFirstAndDelete) {
  Define();
  table.Open();
  for (int i = 1; i <= 5; ++i) Add(std::to_string(i), "", i);
  // Filtered stays off; FindFirst applies the handler by itself. Each pass restarts from the top
  // and deletes one match, so the loop ends once rows 1, 2 and 3 are gone.
  table.OnFilterRecord = [](classlib::TDataSet* ds, bool& accept) { accept = ds->FieldByName("N")->AsInteger() < 4; };
  while (table.FindFirst()) table.Delete();
  EXPECT_EQ(Ids(), (Rows{"4", "5"}));
}

TEST_F(MemTableTest, BookmarksOfDeletedRecordsAreInvalid) {
  Define();
  table.Open();
  Add("1");
  Add("2");
  Add("3");
  ASSERT_TRUE(Seek("2"));
  const classlib::TBookmark two = table.GetBookmark();
  table.Last();
  table.GotoBookmark(two);
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "2");
  EXPECT_TRUE(table.BookmarkValid(two));
  table.Delete();
  // The new row sits in slot 1, the slot that the bookmark was taken for. The bookmark must still
  // fail, so a matching slot number alone cannot make it valid; otherwise it would silently lead
  // to "4".
  Add("4");  // takes the freed slot
  EXPECT_FALSE(table.BookmarkValid(two));
  EXPECT_EQ(messageOf([&] { table.GotoBookmark(two); }), "Bookmark 1 not found.");
  EXPECT_EQ(messageOf([&] { table.GotoBookmark({}); }), "Bookmark -200 not found.");
  EXPECT_FALSE(table.BookmarkValid({}));
}

TEST_F(MemTableTest, CompareBookmarksFollowsTheRowsPositions) {
  Define();
  table.Open();
  Add("b");
  table.First();
  table.Insert();  // slot 1, shown before slot 0
  Set("a", "", 0);
  table.Post();
  table.First();
  const classlib::TBookmark a = table.GetBookmark();
  table.Next();
  const classlib::TBookmark b = table.GetBookmark();
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "b");
  // "a" is in slot 1 and "b" in slot 0, so comparing slot numbers would give the opposite sign.
  // What counts is the place in the current order.
  EXPECT_LT(table.CompareBookmarks(a, b), 0);
  EXPECT_GT(table.CompareBookmarks(b, a), 0);
  EXPECT_EQ(table.CompareBookmarks(a, a), 0);
  // An empty bookmark ranks after a real one, and two empty ones are equal, which keeps the
  // comparison consistent in both directions.
  EXPECT_EQ(table.CompareBookmarks({}, a), 1);
  EXPECT_EQ(table.CompareBookmarks(a, {}), -1);
  EXPECT_EQ(table.CompareBookmarks({}, {}), 0);
}

TEST_F(MemTableTest, EditMovesTheRowInEverySortedIndexAndLeavesRowOrder) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.Open();
  Add("1", "c");
  Add("2", "a");
  Add("3", "b");
  ASSERT_TRUE(Seek("2"));
  // One Post changes both keys, "2" to "9" and "a" to "z", so both sorted indexes must move their
  // entry. In row order the record stays in second place.
  table.Edit();
  table.FieldByName("ID")->SetAsString("9");
  table.FieldByName("NAME")->SetAsString("z");
  table.Post();
  EXPECT_EQ(Ids(), (Rows{"1", "9", "3"}));
  table.SetIndexName("BYID");
  EXPECT_EQ(Ids(), (Rows{"1", "3", "9"}));
  table.SetIndexName("BYNAME");
  EXPECT_EQ(Ids(), (Rows{"3", "1", "9"}));
}

TEST_F(MemTableTest, RefusedEditLeavesEveryIndexConsistent) {
  Define();
  // BYNAME is defined ahead of the unique index on purpose of coverage: its key changes too, so an
  // update made index by index could already have moved "a" to "zz" when BYID refuses the "1".
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.Open();
  Add("1", "c");
  Add("2", "a");
  table.SetIndexName("BYNAME");
  table.First();  // "2", "a"
  table.Edit();
  table.FieldByName("NAME")->SetAsString("zz");
  table.FieldByName("ID")->SetAsString("1");
  EXPECT_EQ(messageOf([&] { table.Post(); }), kDuplicateIndexValue);
  table.Cancel();
  EXPECT_EQ(Column("NAME"), (Rows{"a", "c"}));
  table.SetIndexName("BYID");
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));
}

TEST_F(MemTableTest, EditWhoseOldEntryIsMissingChangesNoIndex) {
  Define();
  table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  bool admit = false;  // the name index admits rows only once this is set
  table.OnFilterIndex = [&](TjexCustomMemTable*, TjexIndex* index, bool& accept) {
    accept = index->Name() != "BYNAME" || admit;
  };
  table.Open();
  // The handler turns both rows away from BYNAME, which stays empty while BYID takes them.
  Add("1", "a");
  Add("2", "b");
  admit = true;  // the name index should now hold rows that it never saw
  ASSERT_TRUE(Seek("1"));
  table.Edit();
  table.FieldByName("ID")->SetAsString("9");
  table.FieldByName("NAME")->SetAsString("z");
  // To move the row, its old entry "a" must first be found in BYNAME, and it is not there. The
  // error has to come before BYID changes from "1" to "9", as the checks after Cancel show.
  EXPECT_EQ(messageOf([&] { table.Post(); }), kKeyFieldsChanged);
  table.Cancel();
  table.SetIndexName("BYID");
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));  // the id index was not touched
  EXPECT_EQ(table.Indexes().IndexByName("BYNAME")->Count(), 0);
}

TEST_F(MemTableTest, DeleteReachesUnmaintainedIndexesToo) {
  Define();
  table.IndexDefs().Add("LAZY", "NAME", classlib::ixNonMaintained);
  table.Open();
  Add("1", "b");
  Add("2", "a");
  table.Indexes().DirtyAllIndexes();
  table.RefreshIndexes();  // the lazy index now holds both rows
  ASSERT_TRUE(Seek("2"));
  // Even an index that is not kept up to date on its own must lose the row, because its slot is
  // freed and can later be given to another record.
  table.Delete();
  table.SetIndexName("LAZY");
  EXPECT_EQ(Ids(), (Rows{"1"}));  // no reference to the freed row remains
}

TEST_F(MemTableTest, FailedIndexChangeKeepsThePreviousIndexAndRows) {
  Define();
  table.IndexDefs().Add("BYNAME", "NAME", 0);
  table.Open();
  Add("1", "b");
  Add("2", "a");
  Add("3", "c");
  table.Last();
  bool fail = false;
  // The handler leaves accept alone, so it hides no row; its one job is to throw on demand.
  table.OnFilterRecord = [&](classlib::TDataSet*, bool&) {
    if (fail) throw EMemTableError("filter failed");
  };
  table.SetFiltered(true);
  table.Last();
  fail = true;
  // Switching the index reads rows again and so runs the filter, which now throws. The switch must
  // be undone as a whole: no index name, the cursor still on "3" and the rows in their old order.
  EXPECT_EQ(messageOf([&] { table.SetIndexName("BYNAME"); }), "filter failed");
  fail = false;
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.IndexName(), "");
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "3");
  EXPECT_EQ(Ids(), (Rows{"1", "2", "3"}));
}

TEST_F(MemTableTest, StringsAreCutWithoutSplittingADoubleByteCharacter) {
  table.FieldDefs().Add("S3", TFieldType::ftString, 3);
  table.FieldDefs().Add("S2", TFieldType::ftString, 2);
  table.Open();
  // The field size counts bytes. Three bytes hold "a" and one whole double-byte character; two
  // bytes would end on half of that character, so just "a" is kept.
  const std::string value = "a" + text::cp932(u"アイ");  // 1 + 2 + 2 bytes
  table.Append();
  table.FieldByName("S3")->SetAsString(value);
  table.FieldByName("S2")->SetAsString(value);
  table.Post();
  EXPECT_EQ(table.FieldByName("S3")->AsString(), "a" + text::cp932(u"ア"));
  EXPECT_EQ(table.FieldByName("S2")->AsString(), "a");
}

TEST_F(MemTableTest, TypedFieldsRoundTrip) {
  table.FieldDefs().Add("B", TFieldType::ftBoolean);
  table.FieldDefs().Add("S", TFieldType::ftSmallint);
  table.FieldDefs().Add("W", TFieldType::ftWord);
  table.FieldDefs().Add("L", TFieldType::ftLargeint);
  table.FieldDefs().Add("F", TFieldType::ftFloat);
  table.FieldDefs().Add("BCD", TFieldType::ftBCD);
  table.FieldDefs().Add("D", TFieldType::ftDate);
  table.FieldDefs().Add("T", TFieldType::ftTime);
  table.FieldDefs().Add("DT", TFieldType::ftDateTime);
  table.FieldDefs().Add("VB", TFieldType::ftVarBytes, 4);
  table.Open();
  table.Append();
  EXPECT_EQ(table.FieldByName("B")->AsString(), "");
  // A leading part of the word is enough: "tr" is taken as True.
  table.FieldByName("B")->SetAsString("tr");
  table.FieldByName("S")->SetAsInteger(-3);
  // A word field is unsigned with 16 bits, so it holds 0 to 65535; a negative value raises instead
  // of wrapping round.
  EXPECT_THROW(table.FieldByName("W")->SetAsInteger(-1), EDatabaseError);
  table.FieldByName("W")->SetAsInteger(65535);
  table.FieldByName("L")->SetAsLargeInt(int64_t{1} << 50);
  table.FieldByName("F")->SetAsFloat(2.5);
  table.FieldByName("BCD")->SetAsFloat(-12.3456);
  // A date field keeps whole days, so 45000.75 is stored as 45000. The time field's 0.5 is half a
  // day, shown later as 12:00:00.
  table.FieldByName("D")->SetAsDateTime(45000.75);
  table.FieldByName("T")->SetAsDateTime(0.5);
  table.FieldByName("DT")->SetAsDateTime(45000.25);
  // The length is passed explicitly because the text contains a zero byte, at which a plain
  // literal would end. The field has room for 4 bytes and keeps a, zero, b, c.
  table.FieldByName("VB")->SetAsString(std::string("a\0bcdef", 7));
  table.Post();
  EXPECT_EQ(table.FieldByName("B")->AsString(), "True");
  EXPECT_TRUE(table.FieldByName("B")->AsBoolean());
  EXPECT_EQ(table.FieldByName("S")->AsInteger(), -3);
  EXPECT_EQ(table.FieldByName("W")->AsInteger(), 65535);
  EXPECT_EQ(table.FieldByName("L")->AsLargeInt(), int64_t{1} << 50);
  EXPECT_DOUBLE_EQ(table.FieldByName("F")->AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(table.FieldByName("BCD")->AsFloat(), -12.3456);
  EXPECT_DOUBLE_EQ(table.FieldByName("D")->AsDateTime(), 45000.0);
  EXPECT_DOUBLE_EQ(table.FieldByName("T")->AsDateTime(), 0.5);
  EXPECT_DOUBLE_EQ(table.FieldByName("DT")->AsDateTime(), 45000.25);
  EXPECT_EQ(table.FieldByName("VB")->AsString(), std::string("a\0bc", 4));
  table.Edit();
  table.FieldByName("B")->SetAsBoolean(false);
  table.Post();
  EXPECT_EQ(table.FieldByName("B")->AsString(), "False");
  EXPECT_THROW(table.FieldByName("B")->SetAsString("maybe"), EDatabaseError);
  // Texts follow the system's formats, or the ones a file format installs.
  EXPECT_EQ(table.FieldByName("F")->AsString(), "2.5");
  EXPECT_EQ(table.FieldByName("BCD")->AsString(), "-12.3456");
  EXPECT_EQ(table.FieldByName("D")->AsString(), "2023/03/15");
  EXPECT_EQ(table.FieldByName("T")->AsString(), "12:00:00");
  classlib::TFormatSettings dayFirst = classlib::FormatSettings();
  dayFirst.ShortDateFormat = "dd/mm/yyyy";
  table.SetTextFormat(dayFirst);
  EXPECT_EQ(table.FieldByName("D")->AsString(), "15/03/2023");
  table.Edit();
  // The installed format governs reading as well as showing: day first, this is 1 February and not
  // 2 January. What is stored is the date itself, so going back to the system's format shows
  // 2024/02/01.
  table.FieldByName("D")->SetAsString("01/02/2024");
  table.Post();
  table.SetTextFormat(std::nullopt);
  EXPECT_EQ(table.FieldByName("D")->AsString(), "2024/02/01");
  EXPECT_EQ(table.FieldByName("D")->AsVariant().AsDateTime(), classlib::EncodeDate(2024, 2, 1));
}

TEST_F(MemTableTest, IndexFilterDecidesWhichRowsAnIndexHolds) {
  Define();
  table.IndexDefs().Add("POSITIVE", "N", 0);
  // The handler is asked about other indexes too, so it must accept for any name but POSITIVE;
  // otherwise those indexes would lose rows as well.
  table.OnFilterIndex = [](TjexCustomMemTable* t, TjexIndex* index, bool& accept) {
    accept = index->Name() != "POSITIVE" || t->FieldByName("N")->AsInteger() > 0;
  };
  table.Open();
  Add("a", "", 3);
  Add("b", "", -1);
  Add("c", "", 1);
  table.SetIndexName("POSITIVE");
  EXPECT_EQ(Ids(), (Rows{"c", "a"}));
  EXPECT_EQ(table.RecordCount(), 2);
  ASSERT_TRUE(Seek("c"));
  table.Edit();
  table.FieldByName("N")->SetAsInteger(-5);  // leaves the index
  table.Post();
  EXPECT_EQ(Ids(), (Rows{"a"}));
  table.SetIndexName("");
  EXPECT_EQ(Ids(), (Rows{"a", "b", "c"}));
  ASSERT_TRUE(Seek("b"));
  const classlib::TBookmark b = table.GetBookmark();
  table.SetIndexName("POSITIVE");  // b is not in this index
  table.First();
  EXPECT_TRUE(table.BookmarkValid(b));
  // Validity asks whether the record still exists, while going to it also needs a place in the
  // current index. The failed jump leaves the cursor on "a".
  EXPECT_EQ(messageOf([&] { table.GotoBookmark(b); }), "Bookmark 1 not found.");
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "a");
}

TEST_F(MemTableTest, AutoIncrementNumbersNewRows) {
  table.FieldDefs().Add("K", TFieldType::ftAutoInc);
  table.FieldDefs().Add("V", TFieldType::ftString, 5);
  table.SetAutoIncMinValue(10);
  table.Open();
  for (const char* v : {"a", "b"}) {
    table.Append();
    table.FieldByName("V")->SetAsString(v);
    table.Post();
  }
  table.Append();
  table.FieldByName("K")->SetAsInteger(50);  // a larger value given by hand raises the counter
  table.Post();
  table.Append();
  // K is never written here, so the table fills it in at the latest by Post. The counter starts at
  // 10, gives 10 and 11, is lifted by the 50 and continues with 51.
  table.Post();
  EXPECT_EQ(Column("K"), (Rows{"10", "11", "50", "51"}));
}

TEST_F(MemTableTest, CalculatedFieldsAndAnIndexOnThem) {
  Define();
  classlib::TField& upper = table.AddField("UPPER", TFieldType::ftString, 20, classlib::TFieldKind::fkCalculated);
  table.AddField("ID", TFieldType::ftString, 10);
  table.AddField("NAME", TFieldType::ftString, 20);
  table.AddField("N", TFieldType::ftInteger, 0);
  // Runs for the record being calculated and may write the calculated field even when the table is
  // browsing or read-only.
  table.OnCalcFields = [&](classlib::TDataSet* ds) {
    std::string s = ds->FieldByName("NAME")->AsString();
    // The cast to unsigned char is required: std::toupper is undefined for negative values, which
    // a plain char can have for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.SetAsString(s);
  };
  table.IndexDefs().Add("BYUPPER", "UPPER:L", 0);
  table.Open();
  Add("1", "bob");
  Add("2", "al");
  EXPECT_EQ(Column("UPPER"), (Rows{"BOB", "AL"}));
  table.SetIndexName("BYUPPER");
  // The test never sets this flag; having an index on a calculated field is enough to find it on.
  EXPECT_TRUE(table.RecalcOnIndex());
  EXPECT_EQ(Ids(), (Rows{"2", "1"}));
  table.First();
  table.Edit();
  table.FieldByName("NAME")->SetAsString("zed");  // a change recalculates at once
  EXPECT_EQ(upper.AsString(), "ZED");
  table.Post();
  EXPECT_EQ(Ids(), (Rows{"1", "2"}));
  table.SetReadOnly(true);  // calculated fields are still filled in
  EXPECT_EQ(Column("UPPER"), (Rows{"BOB", "ZED"}));
}

TEST_F(MemTableTest, CantIndexOnUnsuitableFields) {
  Define();
  table.FieldDefs().Add("RAW", TFieldType::ftBytes, 4);
  table.IndexDefs().Add("BAD", "RAW", 0);
  // Adding an unsuitable index definition is accepted; the check comes at Open, which then leaves
  // the table closed.
  EXPECT_EQ(messageOf([&] { table.Open(); }), "Can't index on field RAW");
  EXPECT_FALSE(table.Active());
  // The first definition would go on failing every Open, so it is removed before the second fault
  // is tried.
  table.IndexDefs().Clear();
  table.IndexDefs().Add("MISSING", "NOPE", 0);
  EXPECT_EQ(messageOf([&] { table.Open(); }), "Field 'NOPE' not found");
  EXPECT_FALSE(table.Active());
}

TEST_F(MemTableTest, RequiredFieldMustHaveAValue) {
  table.FieldDefs().Add("ID", TFieldType::ftString, 5, true);
  table.Open();
  table.Append();
  EXPECT_EQ(messageOf([&] { table.Post(); }), "Field 'ID' must have a value");
  // The refused Post left the table inserting, so the same record can be completed and posted
  // again.
  table.FieldByName("ID")->SetAsString("x");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
}

// Records every event name in order.
class EventLog : public classlib::TDataSetObserver {
 public:
  void Attach(TjexMemTable& t) {
    // Builds one handler per name. The handlers keep the bare pointer, which is fine for string
    // literals, and they capture this, so the log must be alive whenever an event fires.
    auto log = [this](const char* name) { return [this, name](classlib::TDataSet*) { names.push_back(name); }; };
    t.BeforeInsert = log("BeforeInsert");
    t.AfterInsert = log("AfterInsert");
    t.BeforeEdit = log("BeforeEdit");
    t.AfterEdit = log("AfterEdit");
    t.BeforePost = log("BeforePost");
    t.AfterPost = log("AfterPost");
    t.BeforeCancel = log("BeforeCancel");
    t.AfterCancel = log("AfterCancel");
    t.BeforeDelete = log("BeforeDelete");
    t.AfterDelete = log("AfterDelete");
    t.BeforeScroll = log("BeforeScroll");
    t.AfterScroll = log("AfterScroll");
    t.OnNewRecord = log("OnNewRecord");
  }
  // Counts change notices alone; other data events are ignored. This route needs AddObserver and
  // is independent of the handlers set by Attach.
  void DataEvent(classlib::TDataEvent event, classlib::TField*) override {
    if (event == classlib::TDataEvent::deDataSetChange) ++changes;
  }
  // Empties the list while returning it, so each check sees just the events since the previous
  // one.
  std::vector<std::string> Take() { return std::exchange(names, {}); }
  std::vector<std::string> names;
  int changes = 0;
};

TEST_F(MemTableTest, EventsComeInTheFrameworksOrder) {
  Define();
  table.Open();
  EventLog log;
  log.Attach(table);
  table.Append();
  table.FieldByName("ID")->SetAsString("1");
  table.Post();
  EXPECT_EQ(log.Take(), (Rows{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                             "BeforePost", "AfterPost"}));
  table.Edit();
  table.Cancel();
  // Editing keeps the cursor where it is, so no scroll event appears, unlike the append above and
  // the delete below.
  EXPECT_EQ(log.Take(), (Rows{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));
  table.Delete();
  EXPECT_EQ(log.Take(), (Rows{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  table.Append();
  table.Cancel();
  // A cancelled append ends with one more AfterScroll than a cancelled edit, because the cursor
  // has to leave the abandoned row.
  EXPECT_EQ(log.Take(), (Rows{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                             "BeforeCancel", "AfterCancel", "AfterScroll"}));
}

TEST_F(MemTableTest, ObserversHearNothingWhileControlsAreDisabled) {
  Define();
  table.Open();
  EventLog log;
  table.AddObserver(&log);
  table.DisableControls();
  table.DisableControls();
  Add("1");
  Add("2");
  EXPECT_EQ(log.changes, 0);
  // Disabling nests: after two DisableControls calls the first EnableControls still keeps
  // observers silent, and the second one sends the notice.
  table.EnableControls();
  EXPECT_EQ(log.changes, 0);
  table.EnableControls();
  EXPECT_EQ(log.changes, 1);  // one change notice for everything that happened
  table.First();
  EXPECT_EQ(log.changes, 2);
  // The table refers to the log by address and outlives it, so the log must be taken off before
  // the test returns.
  table.RemoveObserver(&log);
  table.Last();
  EXPECT_EQ(log.changes, 2);
}

TEST_F(MemTableTest, NavigationFlagsAndRecNo) {
  Define();
  table.Open();
  EXPECT_TRUE(table.Bof() && table.Eof());
  for (const char* id : {"1", "2", "3"}) Add(id);
  table.First();
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.RecNo(), 1);
  // MoveBy returns the rows really moved: from row 1 of 3 a step of 5 covers 2 and sets Eof with
  // the cursor on the last row. Going back 5 gives -2 and Bof in the same way.
  EXPECT_EQ(table.MoveBy(5), 2);
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecNo(), 3);
  EXPECT_EQ(table.MoveBy(-5), -2);
  EXPECT_TRUE(table.Bof());
  table.SetRecNo(2);
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "2");
  // The first Prior goes from row 2 to row 1; the second finds nothing before it, sets Bof and
  // leaves the cursor on row 1.
  table.Prior();
  table.Prior();
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "1");
}

}  // namespace
}  // namespace parvane::memtable
