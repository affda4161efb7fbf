// Binary table files: every field type through a save and a load, records
// with their versions and the delta rules against files laid out by hand,
// the oldest file version, LoadLimit, and damaged files, which end in the
// table's error whatever part of them is damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "memtable/tests/exception_message.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/tagstream.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::TTagWriter;
using classlib::Variant;

// Returns the bytes of a save to memory, so that tests can compare whole files.
std::string Save(TjexMemTable& table, TjexMemTableSaveFlags flags) {
  classlib::TMemoryStream out;
  table.SaveBinaryStream(out, flags);
  return std::string(out.View());
}

void Load(TjexMemTable& table, const std::string& bytes) {
  classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  // Writing left the position at the end, where a load would find nothing.
  in.SetPosition(0);
  table.LoadBinaryStream(in);
}

std::string Written(const std::function<void(TTagWriter&)>& write) {
  classlib::TMemoryStream out;
  TTagWriter writer(out);
  write(writer);
  // Flushed before the bytes are taken, or what the writer still holds would be missing.
  writer.Flush();
  return std::string(out.View());
}

// Every row as text, NULL as "<null>".
std::vector<std::string> Rows(TjexMemTable& table) {
  // Walks the table with its own cursor and leaves it at the end, so a test that reads fields
  // afterwards calls First again. Filters and hidden deletions apply, as they do for a user.
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      const classlib::TField* f = table.Fields(i);
      row += (f->IsNull() ? std::string("<null>") : f->AsString()) + "|";
    }
    rows.push_back(row);
  }
  return rows;
}

// Data with all definitions, hidden fields and blobs, but no deltas: just the newest version of a
// record is written.
constexpr TjexMemTableSaveFlags kFull = SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) |
                                        SaveFlag(mtfSaveBlobs) | SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveIndexDef) |
                                        SaveFlag(mtfSaveFieldKind);

TEST(BinaryFiles, EveryFieldTypeComesBack) {
  struct Column {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
  };
  // The values sit at the edges of their types: the lowest SmallInt, the highest Integer and Word,
  // a fraction without an exact binary form, byte strings that contain zero bytes, and a blob of
  // 100000 bytes.
  const std::vector<Column> columns = {
      {"S", TFieldType::ftString, 10, Variant("abc\"d")},
      {"FC", TFieldType::ftFixedChar, 4, Variant("xy")},
      {"SI", TFieldType::ftSmallint, 0, Variant(std::int16_t{-32768})},
      {"I", TFieldType::ftInteger, 0, Variant(2147483647)},
      {"W", TFieldType::ftWord, 0, Variant(std::uint16_t{65535})},
      {"B", TFieldType::ftBoolean, 0, Variant(true)},
      {"F", TFieldType::ftFloat, 0, Variant(-1.0 / 3)},
      {"C", TFieldType::ftCurrency, 0, Variant(12345.6789)},
      {"BCD", TFieldType::ftBCD, 0, Variant(classlib::Currency::fromRaw(-987654321))},
      // Day 0 of the calendar is a date like any other, not NULL.
      {"D", TFieldType::ftDate, 0, Variant(classlib::EncodeDate(1899, 12, 30))},
      {"T", TFieldType::ftTime, 0, Variant(0.75)},
      {"DT", TFieldType::ftDateTime, 0, Variant(45000.5)},
      {"BY", TFieldType::ftBytes, 3, Variant(std::string("\0\1\2", 3))},
      {"VB", TFieldType::ftVarBytes, 8, Variant(std::string("\xff\0", 2))},
      {"BL", TFieldType::ftBlob, 0, Variant(std::string(100000, '\x7f'))},
      {"M", TFieldType::ftMemo, 0, Variant("line\r\nline")},
      // Beyond 2^53: a float would have lost the last digit.
      {"L", TFieldType::ftLargeint, 0, Variant(static_cast<long long>((1LL << 62) + 1))},
  };
  TjexMemTable table;
  for (const Column& c : columns) table.FieldDefs().Add(c.name, c.type, c.size);
  table.IndexDefs().Add("ByS", "S", classlib::ixDescending);
  table.Open();
  std::vector<Variant> values;
  for (const Column& c : columns) values.push_back(c.value);
  table.AppendRecord(values);
  // The second row is NULL in every column, so each type is also saved and loaded without a value.
  std::vector<Variant> nulls(columns.size(), Variant::Null());
  table.AppendRecord(nulls);
  // The expected rows are read from the source table rather than written out, so whatever storing
  // does to a value, such as rounding or padding, is the same on both sides.
  const std::vector<std::string> expected = Rows(table);

  const std::string bytes = Save(table, kFull);
  TjexMemTable loaded;
  Load(loaded, bytes);
  ASSERT_EQ(loaded.FieldCount(), static_cast<int>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(loaded.Fields(i)->DataType(), columns[i].type) << columns[i].name;
    EXPECT_EQ(loaded.Fields(i)->Size(), columns[i].size) << columns[i].name;
  }
  EXPECT_EQ(Rows(loaded), expected);
  loaded.First();
  // Read as an integer as well, since the text alone would not show that the number took no detour
  // through a float.
  EXPECT_EQ(loaded.FieldByName("L")->AsLargeInt(), (1LL << 62) + 1);
  EXPECT_FALSE(loaded.FieldByName("D")->IsNull());
  ASSERT_EQ(loaded.IndexDefs().Count(), 1);
  EXPECT_EQ(loaded.IndexDefs().Items(0).Options(), classlib::ixDescending);
  // Saving the loaded table must give the same bytes again. This also covers what Rows does not
  // show, such as labels, widths and the index definition.
  EXPECT_EQ(Save(loaded, kFull), bytes);
}

// The layout a version-251 file has, written value by value: two string
// fields, no index definitions, and the records given.
struct HandRecord {
  // Versions stand newest first. The kinds used here are 0 for an unchanged record, 1 for an
  // edited one, 2 for an inserted one and 3 for a deleted one.
  std::vector<std::pair<int, std::vector<const char*>>> versions;  // change kind, values (nullptr: NULL)
};

// After the signature and version come three lists: field definitions, index definitions and
// records. A record is a list of versions, and a version is a list of its change kind and its
// values. Saves are compared with this byte for byte, so the order of the calls is the format
// itself.
std::string HandFile(const std::vector<HandRecord>& records) {
  return Written([&](TTagWriter& w) {
    w.WriteSignature();
    w.WriteInteger(251);
    w.WriteListBegin();
    for (const char* name : {"K", "V"}) {
      w.WriteListBegin();
      w.WriteText(name);
      w.WriteText("String");
      // The size, and further down the display width, are both 6 here; the version 100 test uses 8
      // and 7 and so tells them apart.
      w.WriteInteger(6);
      w.WriteText(name);
      w.WriteText("");
      w.WriteInteger(6);
      w.WriteBoolean(false);
      w.WriteBoolean(false);
      w.WriteText("Data");
      w.WriteText("");
      w.WriteBoolean(true);
      w.WriteListEnd();
    }
    w.WriteListEnd();
    w.WriteListBegin();
    w.WriteListEnd();
    w.WriteListBegin();
    for (const HandRecord& r : records) {
      w.WriteListBegin();
      for (const auto& [kind, values] : r.versions) {
        w.WriteListBegin();
        w.WriteInteger(kind);
        for (const char* v : values) {
          // A NULL flag stands before each value, and a NULL has no value behind it.
          w.WriteBoolean(v == nullptr);
          if (v) w.WriteText(v);
        }
        w.WriteListEnd();
      }
      w.WriteListEnd();
    }
    w.WriteListEnd();
  });
}

TEST(BinaryFiles, VersionsAndDeltasFollowTheDeltaRules) {
  // Edited from "old" to "new": the newest version has kind 1 and the original below it kind 0.
  const HandRecord edited{{{1, {"a", "new"}}, {0, {"a", "old"}}}};
  const HandRecord inserted{{{2, {"b", nullptr}}}};
  const HandRecord untouched{{{0, {"c", "same"}}}};
  const HandRecord deleted{{{3, {"d", "gone"}}, {0, {"d", "gone"}}}};
  // The oldest version is the insertion itself, so this record never existed before the changes. A
  // filtered delta save leaves it out, because the two changes cancel each other.
  const HandRecord insertedThenDeleted{{{3, {"e", "x"}}, {2, {"e", "x"}}}};

  TjexMemTable table;
  // Must be set before the load: a store without versions drops the older ones while reading, as
  // the last part of this test shows.
  table.Store().SetEnableVersioning(true);
  Load(table, HandFile({edited, inserted, untouched, deleted, insertedThenDeleted}));
  // Deleted records are kept for the deltas but shown nowhere.
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"a|new|", "b|<null>|", "c|same|"}));

  struct Case {
    const char* what;
    TjexMemTableSaveFlags flags;
    std::vector<HandRecord> records;
  };
  const TjexMemTableSaveFlags defs = SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveNonVisible);
  // In the first case the edited record keeps its change kind 1 although its older version is not
  // written. Wherever deleted records are saved, they follow the shown ones.
  const Case cases[] = {
      {"data: newest versions of the shown records", defs | SaveFlag(mtfSaveData),
       {{{{1, {"a", "new"}}}}, inserted, untouched}},
      {"deltas: every version, deleted records too", defs | SaveFlag(mtfSaveDeltas),
       {edited, inserted, deleted}},
      {"deltas with data: unchanged records as well", defs | SaveFlag(mtfSaveDeltas) | SaveFlag(mtfSaveData),
       {edited, inserted, untouched, deleted}},
      {"deltas unfiltered: the record inserted and deleted too",
       defs | SaveFlag(mtfSaveData) | SaveFlag(mtfSaveDeltas) | SaveFlag(mtfSaveDontFilterDeltas),
       {edited, inserted, untouched, deleted, insertedThenDeleted}},
  };
  // The expected file is built from the records by hand, so a save and a load that are wrong in
  // the same way cannot hide each other.
  for (const Case& c : cases) EXPECT_EQ(Save(table, c.flags), HandFile(c.records)) << c.what;

  // A store that keeps no versions takes the newest version of the shown records only.
  TjexMemTable plain;
  Load(plain, HandFile({edited, deleted, insertedThenDeleted}));
  EXPECT_EQ(Rows(plain), std::vector<std::string>{"a|new|"});
  // Only the newest version was kept, but its kind is still 1, so a delta save writes the record,
  // without the old values.
  EXPECT_EQ(Save(plain, defs | SaveFlag(mtfSaveDeltas)), HandFile({{{{1, {"a", "new"}}}}}));
}

// Versions made by editing a versioning table travel through a delta save.
TEST(BinaryFiles, VersionsMadeByEditingSurviveADeltaRoundTrip) {
  TjexMemTable table;
  table.SetEnableVersioning(true);
  // Keeps the state after each edit, not just the first and last: record a must come out with
  // three versions.
  table.SetVersioningMode(TjexVersioningMode::mtvmAllSinceCheckPoint);
  Load(table, HandFile({{{{0, {"a", "1"}}}}, {{{0, {"b", "1"}}}}, {{{0, {"c", "1"}}}}}));
  table.First();  // a: edited twice
  // Two separate posts, so that the value "2" becomes a version between "1" and "3".
  for (const char* value : {"2", "3"}) {
    table.Edit();
    table.Fields(1)->SetAsString(value);
    table.Post();
  }
  table.Next();  // b: deleted
  table.Delete();
  table.AppendRecord({Variant("d"), Variant("new")});
  table.AppendRecord({Variant("e"), Variant("tmp")});
  // The last row is e, appended just before; deleting it leaves an insertion and a deletion that
  // cancel each other.
  table.Last();  // e: inserted and deleted again
  table.Delete();

  const TjexMemTableSaveFlags deltas = SaveFlag(mtfSaveDef) | SaveFlag(mtfSaveDeltas);
  const std::string saved = Save(table, deltas);
  // Record a has its versions 3, 2 and 1, newest first. The deleted b moves behind the inserted d,
  // while the untouched c and the cancelled e do not appear.
  EXPECT_EQ(saved, HandFile({{{{1, {"a", "3"}}, {1, {"a", "2"}}, {0, {"a", "1"}}}},
                             {{{2, {"d", "new"}}}},
                             {{{3, {"b", "1"}}, {0, {"b", "1"}}}}}));
  TjexMemTable loaded;
  loaded.SetEnableVersioning(true);
  loaded.SetVersioningMode(TjexVersioningMode::mtvmAllSinceCheckPoint);
  Load(loaded, saved);
  EXPECT_EQ(Rows(loaded), (std::vector<std::string>{"a|3|", "d|new|"}));
  // The deleted b is counted in the store, although Rows does not show it.
  EXPECT_EQ(loaded.Store().DeletedCount(), 1);
  EXPECT_EQ(Save(loaded, deltas), saved);
}

TEST(BinaryFiles, AVersion100FileLoads) {
  // No format version, no index list, no versions, no NULL flags; a date of 0 meant no date.
  const std::string file = Written([](TTagWriter& w) {
    w.WriteSignature();
    w.WriteListBegin();
    // A definition of this version ends after the two booleans: the kind and default expression
    // that a 251 file has are absent. The first boolean is the required flag, checked below.
    auto def = [&](const char* name, const char* type, int size) {
      w.WriteListBegin();
      w.WriteText(name);
      w.WriteText(type);
      w.WriteInteger(size);
      w.WriteText(std::string(name) + " label");
      w.WriteText("");
      w.WriteInteger(7);
      w.WriteBoolean(true);
      w.WriteBoolean(false);
      w.WriteListEnd();
    };
    def("NAME", "String", 8);
    def("N", "Integer", 0);
    def("D", "Date", 0);
    def("AMOUNT", "Currency", 0);
    w.WriteListEnd();
    w.WriteListBegin();
    for (int i = 0; i < 2; ++i) {
      w.WriteListBegin();
      w.WriteText(i ? "second" : "first");
      w.WriteInteger(i + 1);
      // The second record has 0.0 as its date and is expected to load as NULL. With the NULL flags
      // of version 251, day 0 is a real date, as the first test shows.
      w.WriteFloat(i ? 0.0 : 40000.0);
      // Has more places than money keeps: 1.23456789 is rounded to 1.2346.
      w.WriteFloat(1.23456789);
      w.WriteListEnd();
    }
    w.WriteListEnd();
  });
  TjexMemTable table;
  Load(table, file);
  ASSERT_EQ(table.FieldCount(), 4);
  EXPECT_EQ(table.Fields(0)->DisplayLabel(), "NAME label");
  EXPECT_TRUE(table.Fields(0)->Required());
  EXPECT_EQ(table.Fields(0)->DisplayWidth(), 7);
  table.First();
  EXPECT_EQ(table.Fields(0)->AsString(), "first");
  EXPECT_EQ(table.Fields(1)->AsInteger(), 1);
  EXPECT_EQ(table.Fields(2)->AsFloat(), 40000.0);
  EXPECT_EQ(table.Fields(3)->AsFloat(), 1.2346);  // money keeps four places
  table.Next();
  EXPECT_EQ(table.Fields(0)->AsString(), "second");
  EXPECT_TRUE(table.Fields(2)->IsNull());
}

TEST(BinaryFiles, LoadLimitStopsEarlyAndSaysSo) {
  TjexMemTable table;
  table.Store().SetEnableVersioning(false);
  // Without a limit, all three records are read and the load counts as complete.
  Load(table, HandFile({{{{0, {"1", "a"}}}}, {{{0, {"2", "b"}}}}, {{{0, {"3", "c"}}}}}));
  EXPECT_TRUE(table.LoadedCompletely());
  TjexMemTable limited;
  // Set before the load. With a limit of 2 and three records in the file, the third is left unread
  // and LoadedCompletely turns false.
  limited.SetLoadLimit(2);
  Load(limited, HandFile({{{{0, {"1", "a"}}}}, {{{0, {"2", "b"}}}}, {{{0, {"3", "c"}}}}}));
  EXPECT_EQ(limited.RecordCount(), 2);
  EXPECT_FALSE(limited.LoadedCompletely());
}

TEST(BinaryFiles, EventsSeeTheStorageKindAndTheRecords) {
  TjexMemTable table;
  std::vector<std::string> seen;
  table.OnLoadRecord = [&](TjexCustomMemTable* t, bool& accept) {
    seen.push_back(t->Fields(0)->AsString());
    // The handler sees the record in the table's fields and refuses "2". All three records reach
    // it, but two stay in the table.
    accept = t->Fields(0)->AsString() != "2";
  };
  Load(table, HandFile({{{{0, {"1", "a"}}}}, {{{0, {"2", "b"}}}}, {{{0, {"3", "c"}}}}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"1|a|", "3|c|"}));
  int kind = 0;
  table.OnSave = [&](TjexCustomMemTable*, int storageKind, classlib::TStream&) { kind = storageKind; };
  // The save asks for every record in the same way, and only "3" is accepted, so the file holds
  // one record.
  table.OnSaveRecord = [](TjexCustomMemTable* t, bool& accept) { accept = t->Fields(0)->AsString() == "3"; };
  // The definitions have to be in the file, because the table that loads it below has no fields of
  // its own.
  table.SaveBinaryFile(::testing::TempDir() + "/events.bin", SaveFlag(mtfSaveData) | SaveFlag(mtfSaveDef));
  EXPECT_EQ(kind, kBinaryStorageKind);
  TjexMemTable again;
  again.LoadBinaryFile(::testing::TempDir() + "/events.bin");
  EXPECT_EQ(Rows(again), std::vector<std::string>{"3|c|"});
}

TEST(BinaryFiles, DamagedFilesEndInTheTablesError) {
  const std::string good = HandFile({{{{1, {"a", "new"}}, {0, {"a", "old"}}}}, {{{2, {"b", nullptr}}}}});
  // Loads into a fresh versioning table and returns the message of the error. An error of another
  // type is reported as a failure here and then swallowed, so the caller sees "(no exception)" for
  // it.
  auto loadMessage = [](const std::string& bytes) {
    return messageOf([&] {
      TjexMemTable table;
      table.Store().SetEnableVersioning(true);
      try {
        Load(table, bytes);
      } catch (const EMemTableError&) {
        throw;
      } catch (...) {
        ADD_FAILURE() << "another error than the table's";
      }
    });
  };
  // Every cut of a good file.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_NE(loadMessage(good.substr(0, cut)), "(no exception)") << "cut at " << cut;
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Writes everything ahead of the records for one field X and an empty index list. It leaves out
  // the boolean that ends a definition in HandFile, and the cases with a value still get as far as
  // the record.
  const auto header = [](TTagWriter& w, int version, const char* type) {
    w.WriteSignature();
    w.WriteInteger(version);
    w.WriteListBegin();
    w.WriteListBegin();
    w.WriteText("X");
    w.WriteText(type);
    w.WriteInteger(0);
    w.WriteText("");
    w.WriteText("");
    w.WriteInteger(0);
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    w.WriteText("Data");
    w.WriteText("");
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListBegin();
    w.WriteListEnd();
  };
  // One record with one unchanged version whose single value is not NULL. The three list starts
  // are those of the record list, the record and the version, so the value written by the case is
  // the next thing read.
  auto oneValue = [&](const char* type, const std::function<void(TTagWriter&)>& value) {
    return Written([&](TTagWriter& w) {
      header(w, 251, type);
      w.WriteListBegin();
      w.WriteListBegin();
      w.WriteListBegin();
      w.WriteInteger(0);
      w.WriteBoolean(false);
      value(w);
      w.WriteListEnd();
      w.WriteListEnd();
      w.WriteListEnd();
    });
  };
  // 252 is one above the version the tables write, 40000 lies above the SmallInt limit of 32767,
  // and 9 is no change kind. A case with an empty message is checked just for the common beginning
  // of the error text.
  const Case cases[] = {
      {"unknown type", Written([&](TTagWriter& w) { header(w, 251, "Money"); }), "Unknown field type (Money)"},
      {"type without definitions of its own", Written([&](TTagWriter& w) { header(w, 251, "ADT"); }),
       "Unknown field type (ADT)"},
      {"future version", Written([&](TTagWriter& w) { header(w, 252, "Integer"); }),
       "Unsupported binary table file version (252)"},
      {"smallint out of range", oneValue("SmallInt", [](TTagWriter& w) { w.WriteInteger(40000); }),
       "Invalid binary table file: value out of range for field X"},
      {"date out of range", oneValue("Date", [](TTagWriter& w) { w.WriteFloat(1e300); }),
       "Invalid binary table file: date out of range for field X"},
      {"not a number", oneValue("Float", [](TTagWriter& w) { w.WriteText("1"); }), ""},
      {"change kind out of range", Written([&](TTagWriter& w) {
         header(w, 251, "Integer");
         w.WriteListBegin();
         w.WriteListBegin();
         w.WriteListBegin();
         w.WriteInteger(9);
         w.WriteListEnd();
         w.WriteListEnd();
         w.WriteListEnd();
       }),
       "Invalid binary table file: change kind out of range"},
      {"text longer than the file", std::string("PVT1\x03\xfb\0\0\0\0\0\0\0\x01\x01\x06\xff\xff\xff\x7f", 20), ""},
  };
  for (const Case& c : cases) {
    const std::string message = loadMessage(c.bytes);
    if (c.message.empty()) {
      // rfind from position 0 can match only at the start of the message, so this tests for the
      // prefix.
      EXPECT_EQ(message.rfind("Invalid binary table file: ", 0), 0u) << c.what << ": " << message;
    } else {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace parvane::memtable
