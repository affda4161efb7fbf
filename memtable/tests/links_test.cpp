// Tables that share a store, master-detail links, the key range and blob
// streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "memtable/tests/exception_message.h"
#include "memtable/tests/tabletest.h"
#include "platform/classlib/apperror.h"

namespace parvane::memtable {
namespace {

using classlib::TDataSetState;
using classlib::TDataSource;
using classlib::TFieldType;
using classlib::Variant;

// ---------------------------------------------------------------- shared stores

TEST(AttachTest, AttachedTablesSeeEachOthersChanges) {
  TjexMemTable owner, other;
  DefineIdN(owner);
  owner.IndexDefs().Add("BYID", "ID", classlib::ixUnique);
  other.SetAttachedTo(&owner);
  EXPECT_EQ(other.AttachedTo(), &owner);
  EXPECT_EQ(owner.AttachMaxCount(), 2);
  // Opening the attached table opens its owner first.
  other.Open();
  EXPECT_TRUE(owner.Active());
  AddRow(owner, "b", 2);
  AddRow(other, "a", 1);
  EXPECT_EQ(ShownRows(owner), "b=2 a=1");
  EXPECT_EQ(ShownRows(other), "b=2 a=1");
  // Each table has its own indexes and position.
  other.IndexDefs().Add("BYID", "ID", 0);
  other.Close();
  other.Open();
  other.SetIndexName("BYID");
  EXPECT_EQ(ShownRows(other), "a=1 b=2");
  ASSERT_TRUE(SeekId(other, "b"));
  owner.First();
  // An edit through one table reaches the other's index and view.
  owner.Edit();
  owner.FieldByName("ID")->SetAsString("c");
  owner.Post();
  EXPECT_EQ(other.FieldByName("ID")->AsString(), "c");  // refreshed while browsing
  EXPECT_EQ(ShownRows(other), "a=1 c=2");
  // Both share the unique index's rule through their own indexes.
  other.Append();
  other.FieldByName("ID")->SetAsString("a");
  EXPECT_EQ(messageOf([&] { other.Post(); }), kDuplicateIndexValue);
  other.Cancel();
  // A record another table shows can go: that table moves to a neighbour.
  ASSERT_TRUE(SeekId(other, "a"));
  ASSERT_TRUE(SeekId(owner, "a"));
  other.Delete();
  EXPECT_EQ(owner.FieldByName("ID")->AsString(), "c");
  EXPECT_EQ(ShownRows(owner), "c=2");
  // Closing the attached table keeps the rows; closing the owner closes both and empties the store.
  other.Close();
  EXPECT_EQ(ShownRows(owner), "c=2");
  other.Open();
  owner.Close();
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(owner.Store().RecordCount(), 0);
}

// With AutoReposition a post puts the cursor of the table that posts on the
// posted record; the other tables on the store keep theirs, and where one
// table's index has the record never moves another.
TEST(AttachTest, APostRepositionsOnlyTheTableThatPosts) {
  TjexMemTable owner, other;
  DefineIdN(owner);
  owner.IndexDefs().Add("BYN", "N", 0);
  other.SetAttachedTo(&owner);
  other.Open();
  owner.SetIndexName("BYN");
  owner.SetAutoReposition(true);
  other.SetAutoReposition(true);
  AddRow(owner, "a", 3);
  AddRow(owner, "b", 2);
  AddRow(owner, "c", 1);
  EXPECT_EQ(owner.FieldByName("ID")->AsString(), "c");
  ASSERT_EQ(ShownRows(owner), "c=1 b=2 a=3");
  ASSERT_EQ(ShownRows(other), "a=3 b=2 c=1");

  // "c" is first in the owner's index and last in the other's row order.
  ASSERT_TRUE(SeekId(owner, "c"));
  owner.Edit();
  owner.FieldByName("ID")->SetAsString("c2");
  owner.Post();
  EXPECT_EQ(owner.FieldByName("ID")->AsString(), "c2");

  // An append through the owner leaves the other table where it was.
  ASSERT_TRUE(SeekId(other, "b"));
  AddRow(owner, "d", 0);
  EXPECT_EQ(owner.FieldByName("ID")->AsString(), "d");
  other.Edit();
  other.FieldByName("N")->SetAsInteger(5);
  other.Post();
  EXPECT_EQ(other.FieldByName("ID")->AsString(), "b");
  EXPECT_EQ(ShownRows(owner), "d=0 c2=1 a=3 b=5");
}

TEST(AttachTest, RulesAndTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(TjexMemTable& owner, TjexMemTable& attached, TjexMemTable& third)> action;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"attach to itself", [](auto& o, auto&, auto&) { o.SetAttachedTo(&o); }, kAttachToItself},
      {"attach to an attachment", [](auto&, auto& a, auto& t) { t.SetAttachedTo(&a); }, kAttachToAttachment},
      {"slot count 0", [](auto& o, auto&, auto&) { o.SetAttachMaxCount(0); }, kInvalidArgument},
      {"slot count -1", [](auto& o, auto&, auto&) { o.SetAttachMaxCount(-1); }, kInvalidArgument},
      {"slot count while open",
       [](auto& o, auto&, auto&) {
         o.Open();
         o.SetAttachMaxCount(5);
       },
       kTableMustBeClosed},
      {"dropping a held slot", [](auto& o, auto&, auto&) { o.SetAttachMaxCount(1); }, kChildrenAttached},
      {"a new slot while open",
       [](auto& o, auto&, auto& t) {
         o.Open();
         t.SetAttachedTo(&o);
       },
       kTableMustBeClosed},
      {"standalone while open",
       [](auto& o, auto&, auto&) {
         o.Open();
         o.SetStandalone(true);
       },
       kTableMustBeClosed},
      {"standalone on an attached table", [](auto&, auto& a, auto&) { a.SetStandalone(true); }, kTableIsAttached},
      {"standalone with several slots", [](auto& o, auto&, auto&) { o.SetStandalone(true); }, kChildrenAttached},
      {"a free slot is reused while open",
       [](auto& o, auto& a, auto& t) {
         a.SetAttachedTo(nullptr);
         o.Open();
         t.SetAttachedTo(&o);
       },
       "(no exception)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TjexMemTable owner, attached, third;
    DefineIdN(owner);
    DefineIdN(third);
    attached.SetAttachedTo(&owner);
    EXPECT_EQ(messageOf([&] { c.action(owner, attached, third); }), c.message);
  }
}

TEST(AttachTest, FieldsComeFromTheOwner) {
  TjexMemTable owner, bare, withField;
  DefineIdN(owner);
  owner.Open();
  owner.FieldByName("N")->SetDisplayLabel("Number");
  owner.FieldByName("N")->SetRequired(true);
  withField.AddField("ID", TFieldType::ftString, 10);
  std::vector<std::string> setUp;
  bare.OnSetupFieldProperties = [&](TjexCustomMemTable*, classlib::TField* f) { setUp.push_back(f->FieldName()); };
  owner.Close();
  bare.SetAttachedTo(&owner);
  withField.SetAttachedTo(&owner);
  // The owner was closed: its fields are made when it opens, and the tables take them then.
  EXPECT_EQ(bare.FieldCount(), 0);
  owner.Open();
  owner.FieldByName("N")->SetDisplayLabel("Number");
  owner.FieldByName("N")->SetEditMask("999;0;_");
  bare.SetAttachedTo(nullptr);
  bare.SetAttachedTo(&owner);
  withField.SetAttachedTo(nullptr);
  withField.SetAttachedTo(&owner);
  EXPECT_EQ(setUp, (std::vector<std::string>{"ID", "N"}));
  struct Case {
    TjexMemTable& table;
    bool visible;
  };
  for (const Case& c : {Case{bare, true}, Case{withField, false}}) {
    c.table.Open();
    EXPECT_EQ(c.table.FieldByName("N")->DisplayLabel(), "Number");
    EXPECT_EQ(c.table.FieldByName("N")->EditMask(), "999;0;_");
    EXPECT_EQ(c.table.FieldByName("N")->Visible(), c.visible);
  }
}

TEST(AttachTest, DestroyingOrDetachingTheOwnerDetachesItsTables) {
  auto attached = std::make_unique<TjexMemTable>();
  {
    TjexMemTable owner;
    DefineIdN(owner);
    attached->SetAttachedTo(&owner);
    attached->Open();
    AddRow(*attached, "a", 1);
  }
  // The attached table lives on with a store of its own and the owner's fields.
  EXPECT_EQ(attached->AttachedTo(), nullptr);
  EXPECT_FALSE(attached->Active());
  attached->Open();
  AddRow(*attached, "x", 9);
  EXPECT_EQ(ShownRows(*attached), "x=9");

  // An owner that attaches elsewhere hands its tables stores of their own too.
  TjexMemTable target, child;
  DefineIdN(target);
  attached->Close();
  child.SetAttachedTo(attached.get());
  attached->SetAttachedTo(&target);
  EXPECT_EQ(child.AttachedTo(), nullptr);
  child.Open();
  AddRow(child, "y", 1);
  attached.reset();
  EXPECT_EQ(target.AttachMaxCount(), 2);
  EXPECT_EQ(target.Store().AttachedTables()[1], nullptr);
}

// ---------------------------------------------------------------- master-detail

class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master.FieldDefs().Add("ID", TFieldType::ftString, 10);
    master.Open();
    for (const char* id : {"m1", "m2", "m3"}) {
      master.Append();
      master.FieldByName("ID")->SetAsString(id);
      master.Post();
    }
    DefineIdN(detail);
    detail.IndexDefs().Add("BYID", "ID", 0);
    detail.Open();
    for (const auto& [id, n] : std::vector<std::pair<std::string, int>>{{"m1", 1}, {"m2", 2}, {"m1", 3}}) {
      AddRow(detail, id, n);
    }
    master.First();
  }
  TjexMemTable master, detail;
  TDataSource source{&master};
};

TEST_F(MasterDetailTest, DetailShowsTheMasterRecordsRows) {
  detail.SetMasterFields("ID");
  detail.SetDetailFields("ID");
  detail.SetMasterSource(&source);
  EXPECT_TRUE(detail.MasterLinkApplies());
  EXPECT_EQ(ShownRows(detail), "m1=1 m1=3");
  EXPECT_EQ(detail.RecordCount(), 2);
  master.Next();
  EXPECT_EQ(ShownRows(detail), "m2=2");
  master.Next();
  EXPECT_EQ(ShownRows(detail), "");
  // A new detail record takes the master's values.
  detail.Append();
  EXPECT_EQ(detail.FieldByName("ID")->AsString(), "m3");
  detail.FieldByName("N")->SetAsInteger(4);
  detail.Post();
  EXPECT_EQ(ShownRows(detail), "m3=4");
  // Switching the source off, closing the master or removing the source shows every row.
  source.SetEnabled(false);
  EXPECT_EQ(ShownRows(detail), "m1=1 m2=2 m1=3 m3=4");
  source.SetEnabled(true);
  EXPECT_EQ(ShownRows(detail), "m3=4");
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 4);
  master.Open();
  detail.SetMasterSource(nullptr);
  EXPECT_EQ(detail.RecordCount(), 4);
}

TEST_F(MasterDetailTest, ADetailOpenedLaterFollowsTheMasterRecord) {
  TjexMemTable later;
  DefineIdN(later);
  later.SetMasterFields("ID");
  later.SetDetailFields("ID");
  later.SetMasterSource(&source);
  master.Next();
  later.Open();
  for (const char* id : {"m1", "m2", "m2"}) AddRow(later, id, 0);
  EXPECT_EQ(ShownRows(later), "m2=0 m2=0");
}

TEST_F(MasterDetailTest, WithoutDetailFieldsTheIndexFieldsMatch) {
  detail.SetMasterFields("ID");
  detail.SetMasterSource(&source);
  // No detail fields and row order (no index fields): the link does not apply.
  EXPECT_EQ(detail.RecordCount(), 3);
  detail.SetIndexName("BYID");
  source.SetEnabled(false);
  source.SetEnabled(true);
  EXPECT_EQ(detail.RecordCount(), 2);
  for (detail.First(); !detail.Eof(); detail.Next()) EXPECT_EQ(detail.FieldByName("ID")->AsString(), "m1");
}

TEST(MasterDetailLifetimeTest, AMasterThatGoesLeavesTheDetailWhole) {
  auto master = std::make_unique<TjexMemTable>();
  master->FieldDefs().Add("ID", TFieldType::ftString, 10);
  master->Open();
  TDataSource source(master.get());
  TjexMemTable detail;
  DefineIdN(detail);
  detail.Open();
  AddRow(detail, "x", 1);
  detail.SetMasterFields("ID");
  detail.SetDetailFields("ID");
  detail.SetMasterSource(&source);
  EXPECT_EQ(detail.RecordCount(), 0);
  master.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(ShownRows(detail), "x=1");
  // A source that goes is forgotten by the detail.
  auto master2 = std::make_unique<TjexMemTable>();
  master2->FieldDefs().Add("ID", TFieldType::ftString, 10);
  master2->Open();
  auto source2 = std::make_unique<TDataSource>(master2.get());
  detail.SetMasterSource(source2.get());
  EXPECT_EQ(detail.RecordCount(), 0);
  source2.reset();
  EXPECT_EQ(detail.MasterSource(), nullptr);
  EXPECT_EQ(ShownRows(detail), "x=1");
}

TEST_F(MasterDetailTest, ALinkBackToTheTableIsRefused) {
  TDataSource own(&detail);
  EXPECT_EQ(messageOf([&] { detail.SetMasterSource(&own); }), kSelfReferencingMaster);
  // Through a chain: detail follows master, master would follow detail.
  detail.SetMasterFields("ID");
  detail.SetMasterSource(&source);
  EXPECT_EQ(messageOf([&] { master.SetMasterSource(&own); }), kSelfReferencingMaster);
  EXPECT_EQ(master.MasterSource(), nullptr);
}

// ---------------------------------------------------------------- the range

// The range has no public switch: a table that offers one.
class RangedTable : public TjexCustomMemTable {
 public:
  void SetRange(const Variant& low, const Variant& high) {
    WriteKeyValues(RangeStartImage(), KeyFields(), low);
    WriteKeyValues(RangeEndImage(), KeyFields(), high);
    SetRangeSwitch(true);
    First();
  }
  bool Ranged() const { return RangeOn(); }

 private:
  TjexFieldList KeyFields() {
    TjexFieldList list;
    MakeFieldList(list, IndexFieldNames());
    return list;
  }
};

TEST(RangeTest, OnlyRecordsBetweenTheKeysPassUntilTheIndexChanges) {
  RangedTable table;
  DefineIdN(table);
  table.IndexDefs().Add("BYID", "ID", 0);
  table.IndexDefs().Add("BYN", "N", 0);
  table.Open();
  for (const char* id : {"d", "a", "c", "b", "e"}) AddRow(table, id, id[0] - 'a');
  table.SetIndexName("BYID");
  struct Case {
    Variant low, high;
    std::string rows;
  };
  const Case cases[] = {
      {Variant("b"), Variant("d"), "b=1 c=2 d=3"},
      {Variant("c"), Variant("c"), "c=2"},
      {Variant("x"), Variant("z"), ""},
      {Variant::Null(), Variant("b"), "a=0 b=1"},  // a NULL key field limits nothing
  };
  for (const Case& c : cases) {
    table.SetRange(c.low, c.high);
    EXPECT_TRUE(table.NeedsFiltering());
    EXPECT_EQ(ShownRows(table), c.rows);
  }
  table.SetRange(Variant("b"), Variant("c"));
  ASSERT_TRUE(SeekId(table, "c"));
  // Choosing another index ends the range and stays on the record.
  table.SetIndexName("BYN");
  EXPECT_FALSE(table.Ranged());
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "c");
  EXPECT_EQ(ShownRows(table), "a=0 b=1 c=2 d=3 e=4");
}

// ---------------------------------------------------------------- blob streams

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.FieldDefs().Add("ID", TFieldType::ftString, 10);
    table.FieldDefs().Add("DATA", TFieldType::ftBlob);
    table.Open();
    table.Append();
    table.FieldByName("ID")->SetAsString("a");
    table.Post();
    blob = table.FieldByName("DATA");
  }
  void WriteBlob(const std::string& bytes) {
    auto stream = table.CreateBlobStream(blob, TjexBlobStreamMode::bmWrite);
    stream->Write(bytes.data(), bytes.size());
    stream->Commit();
  }
  std::string ReadBlob() {
    auto stream = table.CreateBlobStream(blob, TjexBlobStreamMode::bmRead);
    return std::string(stream->View());
  }
  TjexMemTable table;
  classlib::TField* blob = nullptr;
};

TEST_F(BlobTest, WrittenBytesReachTheRecordOnPost) {
  std::vector<classlib::TField*> changed;
  table.Edit();
  WriteBlob(std::string("x\0y", 3));
  EXPECT_FALSE(blob->IsNull());
  table.Post();
  EXPECT_EQ(ReadBlob(), std::string("x\0y", 3));
  // Read/write streams start with the bytes; no bytes make the field NULL.
  table.Edit();
  {
    auto stream = table.CreateBlobStream(blob, TjexBlobStreamMode::bmReadWrite);
    EXPECT_EQ(stream->View(), std::string_view("x\0y", 3));
    stream->SetSize(0);
  }
  table.Post();
  EXPECT_TRUE(blob->IsNull());
  EXPECT_EQ(ReadBlob(), "");
  // Compression hooks see the bytes on both ways.
  table.OnCompressBlobStream = [](classlib::TField*, classlib::TStream& s, std::string& stored) {
    stored = "Z";
    std::string bytes(static_cast<std::size_t>(s.Size()), '\0');
    s.Read(bytes.data(), bytes.size());
    stored += bytes;
  };
  table.OnDecompressBlobStream = [](classlib::TField*, std::span<const std::byte> stored, classlib::TStream& s) {
    s.Write(stored.data() + 1, stored.size() - 1);
  };
  table.Edit();
  WriteBlob("abc");
  table.Post();
  EXPECT_EQ(blob->AsString(), "Zabc");
  EXPECT_EQ(ReadBlob(), "abc");
}

TEST_F(BlobTest, RefusalsAndTheirTexts) {
  blob->SetReadOnly(true);
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"read-only field", [&] { table.Edit(); table.CreateBlobStream(blob, TjexBlobStreamMode::bmWrite); },
       "Field DATA is read only"},
      {"outside edit", [&] { blob->SetReadOnly(false); table.CreateBlobStream(blob, TjexBlobStreamMode::bmWrite); },
       kNotInEditMode},
      {"writing a read stream", [&] { table.CreateBlobStream(blob, TjexBlobStreamMode::bmRead)->Write("x", 1); },
       "Blob stream is open for reading only"},
      {"not a blob field",
       [&] { table.CreateBlobStream(table.FieldByName("ID"), TjexBlobStreamMode::bmRead); },
       "Field ID is not a blob field of an open table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf(c.action), c.message) << c.what;
    if (table.State() != TDataSetState::dsBrowse) table.Cancel();
  }
}

TEST_F(BlobTest, ALateFailureGoesToTheApplicationHandler) {
  std::vector<std::string> handled;
  classlib::TApplicationExceptionHandler previous =
      classlib::SetApplicationExceptionHandler([&](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const classlib::Exception& e) {
          handled.push_back(e.message());
        }
      });
  table.Edit();
  auto stream = table.CreateBlobStream(blob, TjexBlobStreamMode::bmWrite);
  stream->Write("late", 4);
  table.Cancel();
  // Commit tells the caller; the destructor, with no caller left, tells the handler.
  EXPECT_EQ(messageOf([&] { stream->Commit(); }), kNotInEditMode);
  stream.reset();
  classlib::SetApplicationExceptionHandler(previous);
  EXPECT_EQ(handled, std::vector<std::string>{kNotInEditMode});
  EXPECT_EQ(ReadBlob(), "");
}

TEST_F(BlobTest, CloseBlobDropsTheBuffersCopyOutsideEdit) {
  table.Edit();
  WriteBlob("abc");
  table.CloseBlob(blob);  // editing: kept
  table.Post();
  EXPECT_EQ(ReadBlob(), "abc");
  table.CloseBlob(blob);  // browsing: the stored value shows again
  EXPECT_EQ(ReadBlob(), "abc");
}

}  // namespace
}  // namespace parvane::memtable
