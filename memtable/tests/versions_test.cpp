// Record versions: what an edit and a delete keep, the record filter's view
// of deleted records, transactions and the delta handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "memtable/tests/exception_message.h"
#include "memtable/tests/tabletest.h"

namespace parvane::memtable {
namespace {

using classlib::TDataSetState;
using classlib::TUpdateStatus;
using enum TjexVersioningMode;

class VersionsTest : public ::testing::Test {
 protected:
  // Rows a=1 and b=2 stored before versioning is switched on: both unmodified.
  void OpenWithRows(TjexVersioningMode mode) {
    DefineIdN(table);
    table.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
    table.Open();
    AddRow(table, "a", 1);
    AddRow(table, "b", 2);
    table.SetEnableVersioning(true);
    table.SetVersioningMode(mode);
  }
  void SetN(const std::string& id, int n) {
    ASSERT_TRUE(SeekId(table, id));
    table.Edit();
    table.FieldByName("N")->SetAsInteger(n);
    table.Post();
  }
  void Remove(const std::string& id) {
    ASSERT_TRUE(SeekId(table, id));
    table.Delete();
  }
  TjexMemTable table;
};

TEST_F(VersionsTest, EditsAndDeletesKeepVersionsByMode) {
  struct Case {
    TjexVersioningMode mode;
    std::vector<std::string> steps;  // "a=5" edit, "-a" delete, "+c=3" append
    std::string stored;
  };
  const Case cases[] = {
      // One older version since the check point: the second edit adds none.
      {mtvm1SinceCheckPoint, {"a=5", "a=6"}, "a=6:1/0<a=1:0/0 b=2:0/0"},
      // One per post.
      {mtvmAllSinceCheckPoint, {"a=5", "a=6"}, "a=6:1/0<a=5:1/0<a=1:0/0 b=2:0/0"},
      // A new record is inserted; editing it in mode 1 keeps it inserted.
      {mtvm1SinceCheckPoint, {"+c=3", "c=4"}, "a=1:0/0 b=2:0/0 c=4:2/0"},
      {mtvmAllSinceCheckPoint, {"+c=3", "c=4"}, "a=1:0/0 b=2:0/0 c=4:1/0<c=3:2/0"},
      // A deleted record stays in its slot over a copy of itself.
      {mtvm1SinceCheckPoint, {"a=5", "-a"}, "a=5:3/0<a=5:1/0<a=1:0/0 b=2:0/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    table.Close();
    table.SetEnableVersioning(false);
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    OpenWithRows(c.mode);
    for (const std::string& step : c.steps) {
      if (step[0] == '-') {
        Remove(step.substr(1));
      } else if (step[0] == '+') {
        AddRow(table, step.substr(1, 1), std::stoi(step.substr(3)));
      } else {
        SetN(step.substr(0, 1), std::stoi(step.substr(2)));
      }
    }
    EXPECT_EQ(StoredVersions(table), c.stored);
  }
}

TEST_F(VersionsTest, ADeletedRecordIsOutOfSightButStored) {
  OpenWithRows(mtvm1SinceCheckPoint);
  AddRow(table, "c", 3);
  Remove("b");
  EXPECT_EQ(table.Store().DeletedCount(), 1);
  EXPECT_TRUE(table.NeedsFiltering());
  EXPECT_EQ(ShownRows(table), "a=1 c=3");
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_FALSE(table.Locate("ID", classlib::Variant("b"), 0));
  // Its key is free again, in every index.
  AddRow(table, "b", 20);
  table.SetIndexName("BYID");
  EXPECT_EQ(ShownRows(table), "a=1 b=20 c=3");
  // After close and reopen nothing is left over.
  table.Close();
  table.Open();
  EXPECT_EQ(table.Store().DeletedCount(), 0);
  EXPECT_FALSE(table.NeedsFiltering());
}

TEST_F(VersionsTest, ALoadedRecordKeepsItsVersions) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  TjexCommon& store = table.Store();
  // A deletion over an older version, as a file reader builds it.
  RecordImage older = store.CloneRecord(store.RecordAt(0), true);
  RecordImage loaded = store.CloneRecord(store.RecordAt(0), true);
  table.WriteFieldValue(loaded, table.FieldByName("ID"), classlib::Variant("z"));
  loaded->Change = ChangeKind::Deleted;
  loaded->OlderVersion = older;
  older->TxLevel = -1;
  store.StoreLoadedRecord(loaded);
  EXPECT_EQ(store.DeletedCount(), 1);
  EXPECT_EQ(StoredVersions(table), "a=1:0/0 b=2:0/0 z=1:3/0<a=1:0/0");
  table.Close();  // frees the chain (the sanitizer build checks)
}

TEST_F(VersionsTest, UpdateStatusFollowsTheCurrentRecord) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  AddRow(table, "c", 3);
  SetN("a", 5);
  struct Case {
    std::string id;
    TUpdateStatus status;
  };
  for (const Case& c : {Case{"a", TUpdateStatus::usModified}, Case{"b", TUpdateStatus::usUnmodified},
                        Case{"c", TUpdateStatus::usInserted}}) {
    ASSERT_TRUE(SeekId(table, c.id));
    EXPECT_EQ(table.UpdateStatus(), c.status) << c.id;
  }
  table.Close();
  EXPECT_EQ(table.UpdateStatus(), TUpdateStatus::usUnmodified);
}

TEST_F(VersionsTest, TransactionErrorsAndClosedTable) {
  DefineIdN(table);
  // Closed: nothing happens, nothing raises.
  table.StartTransaction();
  table.Open();
  EXPECT_EQ(table.Store().TransactionLevel(), 0);
  struct Case {
    bool versioning;
    TjexVersioningMode mode;
    std::string message;
  };
  const Case cases[] = {
      {false, mtvmAllSinceCheckPoint, kNeedsMultiVersion},
      {true, mtvm1SinceCheckPoint, kNeedsMultiVersion},
      {true, mtvmAllSinceCheckPoint, "(no exception)"},
  };
  for (const Case& c : cases) {
    table.SetEnableVersioning(c.versioning);
    table.SetVersioningMode(c.mode);
    EXPECT_EQ(messageOf([&] { table.StartTransaction(); }), c.message);
  }
  EXPECT_EQ(table.Store().TransactionLevel(), 1);
  // Commit and rollback without a transaction do nothing.
  table.Commit();
  table.Commit();
  table.Rollback();
  EXPECT_EQ(table.Store().TransactionLevel(), 0);
}

TEST_F(VersionsTest, RollbackRestoresInsertedModifiedAndDeletedRows) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  const std::string before = StoredVersions(table);
  table.StartTransaction();
  AddRow(table, "c", 3);
  SetN("a", 5);
  SetN("a", 6);
  Remove("b");
  SetN("c", 30);
  EXPECT_EQ(ShownRows(table), "a=6 c=30");
  table.Rollback();
  EXPECT_EQ(StoredVersions(table), before);
  EXPECT_EQ(ShownRows(table), "a=1 b=2");
  EXPECT_EQ(table.Store().DeletedCount(), 0);
  EXPECT_EQ(table.Store().TransactionLevel(), 0);
  // The unique index holds the restored rows again.
  table.SetIndexName("BYID");
  EXPECT_TRUE(table.Locate("ID", classlib::Variant("b"), 0));
  table.Append();
  table.FieldByName("ID")->SetAsString("b");
  EXPECT_EQ(messageOf([&] { table.Post(); }), kDuplicateIndexValue);
  table.Cancel();
}

TEST_F(VersionsTest, OuterRollbackAfterNestedCommitRestoresTheRows) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  const std::string before = StoredVersions(table);
  table.StartTransaction();
  SetN("a", 5);
  AddRow(table, "c", 3);
  table.StartTransaction();
  SetN("a", 6);
  SetN("a", 7);
  SetN("c", 4);
  Remove("b");
  table.Commit();
  // Level 2's steps are folded into level 1; what each record was before
  // level 1 is still there.
  EXPECT_EQ(StoredVersions(table), "a=7:1/1<a=5:1/1<a=1:0/0 b=2:3/1<b=2:0/0 c=4:1/1<c=3:2/1");
  EXPECT_EQ(ShownRows(table), "a=7 c=4");
  table.Rollback();
  EXPECT_EQ(StoredVersions(table), before);
  EXPECT_EQ(ShownRows(table), "a=1 b=2");
}

TEST_F(VersionsTest, CommitToLevelZeroKeepsEachRecordsOrigin) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  table.StartTransaction();
  AddRow(table, "c", 3);
  table.StartTransaction();
  SetN("c", 4);
  SetN("c", 5);
  table.Commit();
  table.Commit();
  EXPECT_EQ(StoredVersions(table), "a=1:0/0 b=2:0/0 c=5:1/0<c=3:2/0");
}

TEST_F(VersionsTest, RollbackCancelsAndCommitPostsAPendingChange) {
  OpenWithRows(mtvmAllSinceCheckPoint);
  table.StartTransaction();
  table.Append();
  table.FieldByName("ID")->SetAsString("c");
  table.Commit();
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ShownRows(table), "a=1 b=2 c=");

  table.StartTransaction();
  ASSERT_TRUE(SeekId(table, "a"));
  table.Edit();
  table.FieldByName("N")->SetAsInteger(9);
  table.Rollback();
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ShownRows(table), "a=1 b=2 c=");
}

// A handler that writes down what it was told: "kind:ID=new/old".
class RecordingHandler : public NotingDeltaHandler {
 public:
  std::vector<std::string> seen;

 private:
  void Note(const std::string& kind) override {
    seen.push_back(kind + ':' + NewValue("ID").AsString() + '=' + NewValue("N").AsString() + '/' +
                   OldValue("N").AsString());
  }
};

TEST_F(VersionsTest, DeltaHandlerSeesEachRecordsNetChange) {
  RecordingHandler handler;
  EXPECT_EQ(messageOf([&] { handler.ResolveChanges(); }), kDeltaHandlerUnassigned);
  OpenWithRows(mtvm1SinceCheckPoint);
  AddRow(table, "c", 3);  // inserted
  AddRow(table, "d", 4);  // inserted, then edited: still inserted (mode 1 keeps no version)
  AddRow(table, "e", 5);  // inserted, then deleted: never was
  AddRow(table, "f", 6);  // inserted
  SetN("a", 10);
  SetN("d", 40);
  Remove("e");
  table.SetEnableVersioning(false);
  AddRow(table, "g", 7);  // stored without versioning: unmodified
  table.SetEnableVersioning(true);
  table.SetDeltaHandler(&handler);
  Remove("b");  // unmodified, then deleted
  handler.ResolveChanges();
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"mod:a=10/1", "del:b=2/2", "ins:c=3/3", "ins:d=40/40",
                                                    "unm:e=5/5", "ins:f=6/6", "unm:g=7/7"}));
  EXPECT_EQ(handler.NewestRecord(), nullptr);
  // A handler that goes is forgotten by its table, and the other way round.
  {
    RecordingHandler shortLived;
    table.SetDeltaHandler(&shortLived);
    EXPECT_EQ(handler.Table(), nullptr);
  }
  EXPECT_EQ(table.DeltaHandler(), nullptr);
  auto table2 = std::make_unique<TjexMemTable>();
  table2->SetDeltaHandler(&handler);
  table2.reset();
  EXPECT_EQ(messageOf([&] { handler.ResolveChanges(); }), kDeltaHandlerUnassigned);
}

}  // namespace
}  // namespace parvane::memtable
