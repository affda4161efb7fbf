// Locate and Lookup: exact, partial and case-insensitive keys, in row order
// and through sorted indexes searched by scanning (20 rows) and by halving
// (21 rows); the answers are checked against a plain scan of the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/tests/exception_message.h"
#include "memtable/memtable.h"
#include "platform/text/casemap.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::Variant;

// Fills a table with ID (row number) and ADRS; the words come first, then
// fillers up to rowCount.
void Fill(TjexMemTable& table, const std::vector<std::string>& words, int rowCount) {
  table.FieldDefs().Add("ID", TFieldType::ftInteger);
  table.FieldDefs().Add("ADRS", TFieldType::ftString, 20);
  table.IndexDefs().Add("BYADRS", "ADRS", 0);
  table.Open();
  for (int i = 0; i < rowCount; ++i) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(i);
    const std::string adrs = i < static_cast<int>(words.size()) ? words[i] : "zz" + std::to_string(100 + i);
    table.FieldByName("ADRS")->SetAsString(adrs);
    table.Post();
  }
}

bool Matches(const std::string& value, const std::string& key, classlib::TLocateOptions options) {
  std::string v = value;
  if ((options & classlib::loPartialKey) && v.size() > key.size()) v.resize(key.size());
  if (options & classlib::loCaseInsensitive) {
    return text::foldCase(text::cp932ToUtf16(v)) == text::foldCase(text::cp932ToUtf16(key));
  }
  return v == key;
}

// The ID of the first row, in the table's current order, that the key matches; -1 for none.
int ScanFor(TjexMemTable& table, const std::string& key, classlib::TLocateOptions options) {
  for (table.First(); !table.Eof(); table.Next()) {
    if (Matches(table.FieldByName("ADRS")->AsString(), key, options)) return table.FieldByName("ID")->AsInteger();
  }
  return -1;
}

TEST(LocateTest, AnswersAgreeWithAScanInEveryOrderAndSize) {
  const std::vector<std::string> words = {"abc", "ABD", "abd", "xyz", "ab", "Ab", text::cp932(u"アイ"), "abd"};
  const std::vector<std::string> keys = {"abd", "ABD", "Abd", "ab", "AB", "abz", "a", "", text::cp932(u"ア"),
                                         "zz1", "zz120", "x"};
  const classlib::TLocateOptions optionSets[] = {0, classlib::loPartialKey, classlib::loCaseInsensitive,
                                                 classlib::loPartialKey | classlib::loCaseInsensitive};
  for (int rowCount : {20, 21, 60}) {
    for (const char* index : {"", "BYADRS"}) {
      TjexMemTable table;
      Fill(table, words, rowCount);
      table.SetIndexName(index);
      for (const std::string& key : keys) {
        for (classlib::TLocateOptions options : optionSets) {
          const int expected = ScanFor(table, key, options);
          table.Last();
          const bool found = table.Locate("ADRS", Variant(key), options);
          SCOPED_TRACE("rows " + std::to_string(rowCount) + " index '" + index + "' key '" + key + "' options " +
                       std::to_string(options));
          EXPECT_EQ(found, expected >= 0);
          EXPECT_EQ(table.Found(), found);
          if (found) {
            EXPECT_EQ(table.FieldByName("ID")->AsInteger(), expected);
          }
          const Variant looked = table.Lookup("ADRS", Variant(key), "ID");
          if (options == 0) {
            EXPECT_EQ(looked.IsNull() ? -1 : looked.AsInteger(), expected);
          }
        }
      }
    }
  }
}

TEST(LocateTest, SeveralKeyFieldsAndTheirErrors) {
  TjexMemTable table;
  Fill(table, {"a", "b", "a"}, 3);
  EXPECT_TRUE(table.Locate("ADRS;ID", Variant::Array({Variant("a"), Variant(2)}), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
  EXPECT_FALSE(table.Locate("ADRS;ID", Variant::Array({Variant("b"), Variant(2)}), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);  // a failed search does not move
  EXPECT_EQ(messageOf([&] { table.Locate("ADRS;ID", Variant("a"), 0); }), kMoreFieldsThanValues);
  EXPECT_EQ(messageOf([&] { table.Locate("ADRS;ID", Variant::Array({Variant("a")}), 0); }), kMoreFieldsThanValues);
  EXPECT_EQ(messageOf([&] { table.Locate("", Variant("a"), 0); }), kNoFields);
  EXPECT_EQ(messageOf([&] { table.Locate("ADRS", Variant::Array({Variant::Array({Variant("a")})}), 0); }),
            kValuesDimension);
  EXPECT_EQ(messageOf([&] { table.Locate("NOPE", Variant("a"), 0); }), "Field 'NOPE' not found");
}

TEST(LocateTest, LookupReturnsValuesWithoutMoving) {
  TjexMemTable table;
  Fill(table, {"a", "b", "c"}, 3);
  table.Last();
  EXPECT_EQ(table.Lookup("ADRS", Variant("b"), "ID").AsInteger(), 1);
  const Variant both = table.Lookup("ID", Variant(0), "ADRS;ID");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "a");
  EXPECT_EQ(both[1].AsInteger(), 0);
  EXPECT_TRUE(table.Lookup("ADRS", Variant("q"), "ID").IsNull());
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
}

TEST(LocateTest, LocateSkipsRowsTheFilterRejects) {
  TjexMemTable table;
  Fill(table, {"same", "same", "same"}, 30);
  table.SetIndexName("BYADRS");
  table.Last();
  table.First();
  ASSERT_EQ(table.FieldByName("ID")->AsInteger(), 2);  // an equal key goes before the others
  table.OnFilterRecord = [](classlib::TDataSet* ds, bool& accept) { accept = ds->FieldByName("ID")->AsInteger() != 2; };
  table.SetFiltered(true);
  ASSERT_TRUE(table.Locate("ADRS", Variant("same"), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
  table.OnFilterRecord = [](classlib::TDataSet*, bool& accept) { accept = false; };
  EXPECT_FALSE(table.Locate("ADRS", Variant("same"), 0));
}

// A search keeps its field list and key between calls: one started from an
// event during another, a change of key fields, and a table reopened with
// wider fields must each still find their own rows.
TEST(LocateTest, SearchesFromEventsAndAfterReopening) {
  TjexMemTable table;
  std::vector<std::string> words;
  for (int i = 0; i < 30; ++i) words.push_back("w" + std::to_string(i));
  // Three rows hold w17 and the filter takes only ID 17, so the search goes on
  // comparing its key with the entries after a rejected one.
  words[18] = words[19] = "w17";
  Fill(table, words, 30);
  table.SetIndexName("BYADRS");
  bool inside = false;
  std::vector<int> nestedAnswers;
  table.OnFilterRecord = [&](classlib::TDataSet* ds, bool& accept) {
    const int id = ds->FieldByName("ID")->AsInteger();
    accept = id != 18 && id != 19;
    if (inside) return;
    inside = true;
    nestedAnswers.push_back(table.Lookup("ADRS", Variant("w5"), "ID").AsInteger());
    nestedAnswers.push_back(table.Lookup("ID", Variant(9), "ID").AsInteger());
    inside = false;
  };
  table.SetFiltered(true);
  ASSERT_TRUE(table.Locate("ADRS", Variant("w17"), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 17);
  ASSERT_FALSE(nestedAnswers.empty());
  for (std::size_t i = 0; i < nestedAnswers.size(); ++i) EXPECT_EQ(nestedAnswers[i], i % 2 == 0 ? 5 : 9);
  table.SetFiltered(false);
  table.OnFilterRecord = nullptr;
  EXPECT_TRUE(table.Locate("ID", Variant(3), 0));
  EXPECT_TRUE(table.Locate("ADRS;ID", Variant::Array({Variant("w4"), Variant(4)}), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 4);
  EXPECT_TRUE(table.Locate("ADRS", Variant("W21"), classlib::loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 21);

  table.Close();
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
  table.FieldDefs().Add("NOTE", TFieldType::ftString, 200);
  Fill(table, {"p1", "p2"}, 3);
  table.Edit();
  table.FieldByName("NOTE")->SetAsString(std::string(190, 'n'));
  table.Post();
  EXPECT_TRUE(table.Locate("ADRS", Variant("p2"), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 1);
  EXPECT_TRUE(table.Locate("NOTE", Variant(std::string(190, 'n')), 0));
  EXPECT_EQ(table.FieldByName("ID")->AsInteger(), 2);
}

// A key is written into the key field as a value is: other types as text,
// cut at a zero byte and to the field's size, never inside a double-byte
// character.
TEST(LocateTest, KeyTextsAreCutAsFieldValuesAre) {
  const std::string a19(19, 'a');
  TjexMemTable table;
  Fill(table, {"123", "ab", a19 + text::cp932(u"ア"), std::string(20, 'b')}, 25);
  ASSERT_EQ(table.Lookup("ID", Variant(2), "ADRS").AsString(), a19);  // the stored value lost the cut character
  struct Case {
    Variant key;
    int id;
  };
  const Case cases[] = {
      {Variant(123), 0},
      {Variant(u"zz110"), 10},
      {Variant(std::string("ab\0cd", 5)), 1},
      {Variant(a19 + text::cp932(u"ア")), 2},
      {Variant(std::string(30, 'b')), 3},
      {Variant(std::string(19, 'b')), -1},
  };
  for (const char* index : {"", "BYADRS"}) {
    table.SetIndexName(index);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("index '") + index + "' key '" + c.key.AsString() + "'");
      const Variant found = table.Lookup("ADRS", c.key, "ID");
      EXPECT_EQ(found.IsNull() ? -1 : found.AsInteger(), c.id);
    }
  }
}

TEST(LocateTest, KeysOfOtherTypes) {
  TjexMemTable table;
  table.FieldDefs().Add("D", TFieldType::ftDate);
  table.FieldDefs().Add("B", TFieldType::ftBoolean);
  table.FieldDefs().Add("F", TFieldType::ftFloat);
  table.Open();
  for (int i = 0; i < 3; ++i) {
    table.Append();
    table.FieldByName("D")->SetAsDateTime(45000 + i);
    table.FieldByName("B")->SetAsBoolean(i == 1);
    table.FieldByName("F")->SetAsFloat(i * 0.5);
    table.Post();
  }
  EXPECT_TRUE(table.Locate("D", Variant::FromDateTime(45002), 0));
  EXPECT_DOUBLE_EQ(table.FieldByName("F")->AsFloat(), 1.0);
  EXPECT_TRUE(table.Locate("B", Variant(true), 0));
  EXPECT_DOUBLE_EQ(table.FieldByName("F")->AsFloat(), 0.5);
  EXPECT_TRUE(table.Locate("F;B", Variant::Array({Variant(0.0), Variant(false)}), 0));
  EXPECT_DOUBLE_EQ(table.FieldByName("D")->AsDateTime(), 45000);
}

}  // namespace
}  // namespace parvane::memtable
