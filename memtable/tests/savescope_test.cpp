// Which records a save writes while a filter, a range or a master link
// restricts the table, in both file formats, and that the restriction is
// back in force after the save.
#include <gtest/gtest.h>

#include <string>

#include "memtable/memtable.h"
#include "memtable/tests/tabletest.h"
#include "platform/classlib/datasource.h"

namespace parvane::memtable {
namespace {

using classlib::Variant;

// Puts a range on the table by writing the low and high key values straight into its range images
// and then switching the range on.
class RangedTable : public TjexCustomMemTable {
 public:
  void SetRange(const Variant& low, const Variant& high) {
    TjexFieldList key;
    // The key is built from the index in use, so the caller must choose an index before calling
    // this.
    MakeFieldList(key, IndexFieldNames());
    WriteKeyValues(RangeStartImage(), key, low);
    WriteKeyValues(RangeEndImage(), key, high);
    SetRangeSwitch(true);
    First();
  }
};

enum class Format { Csv, Binary };

// The rows a save of the table with the flags holds, as a plain table shows them.
std::string SavedRows(TjexCustomMemTable& table, Format format, TjexMemTableSaveFlags flags) {
  // The saved bytes go into a fresh table with no filter, range or master link, so a row missing
  // from the result was left out by the save itself.
  classlib::TMemoryStream bytes;
  TjexMemTable copy;
  DefineIdN(copy);
  copy.Open();
  if (format == Format::Csv) {
    table.SaveCsvStream(bytes, flags);
    // Saving leaves the stream at its end, so it is rewound for the load to find the bytes.
    bytes.SetPosition(0);
    copy.LoadCsvStream(bytes);
  } else {
    table.SaveBinaryStream(bytes, flags);
    bytes.SetPosition(0);
    copy.LoadBinaryStream(bytes);
  }
  return ShownRows(copy);
}

constexpr TjexMemTableSaveFlags kData = SaveFlag(mtfSaveData);

TEST(SaveScope, FilterAndRangeApplyUnlessTheFlagsLiftThem) {
  RangedTable table;
  DefineIdN(table);
  table.IndexDefs().Add("BYID", "ID", 0);
  table.Open();
  for (const char* id : {"a", "b", "c", "d"}) AddRow(table, id, id[0] - 'a');
  table.SetIndexName("BYID");
  table.SetRange(Variant("b"), Variant("d"));
  // The range b to d includes both ends and hides only a; the filter hides only c. Each row is
  // held back by one restriction, so the cases can tell the flags apart.
  table.SetFilterText("N <> 2");
  table.SetFiltered(true);
  const std::string shown = ShownRows(table);
  ASSERT_EQ(shown, "b=1 d=3");

  struct Case {
    TjexMemTableSaveFlags flags;
    const char* rows;
  };
  // mtfSaveFiltered lifts the filter and brings c back; mtfSaveIgnoreRange brings a back.
  const Case cases[] = {
      {kData, "b=1 d=3"},
      {kData | SaveFlag(mtfSaveIgnoreRange), "a=0 b=1 d=3"},
      {kData | SaveFlag(mtfSaveFiltered), "b=1 c=2 d=3"},
      {kData | SaveFlag(mtfSaveIgnoreRange) | SaveFlag(mtfSaveFiltered), "a=0 b=1 c=2 d=3"},
  };
  for (const Format format : {Format::Csv, Format::Binary}) {
    for (const Case& c : cases) {
      EXPECT_EQ(SavedRows(table, format, c.flags), c.rows) << static_cast<int>(format) << " flags " << c.flags;
      EXPECT_EQ(ShownRows(table), shown);
    }
  }
}

TEST(SaveScope, TheMasterLinkAppliesUnlessTheFlagLiftsIt) {
  TjexMemTable master, detail;
  DefineIdN(master);
  master.Open();
  AddRow(master, "m1", 0);
  DefineIdN(detail);
  detail.Open();
  AddRow(detail, "m1", 1);
  AddRow(detail, "m2", 2);
  AddRow(detail, "m1", 3);
  classlib::TDataSource source{&master};
  detail.SetMasterFields("ID");
  detail.SetDetailFields("ID");
  detail.SetMasterSource(&source);
  master.First();
  ASSERT_EQ(ShownRows(detail), "m1=1 m1=3");
  for (const Format format : {Format::Csv, Format::Binary}) {
    EXPECT_EQ(SavedRows(detail, format, kData), "m1=1 m1=3");
    // The m2 row returns between the two m1 rows, in the order of insertion.
    EXPECT_EQ(SavedRows(detail, format, kData | SaveFlag(mtfSaveIgnoreMasterDetail)), "m1=1 m2=2 m1=3");
    EXPECT_EQ(ShownRows(detail), "m1=1 m1=3");
  }
  // The source is declared after the tables and so destroyed before them; the detail lets go of it
  // first.
  detail.SetMasterSource(nullptr);
}

}  // namespace
}  // namespace parvane::memtable
