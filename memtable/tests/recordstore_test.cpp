// The record store: raw value comparison, layout, slots and serials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;

// Checks the record store from its smallest parts up to whole tables. The first tests turn plain
// values into byte strings and pass them through one helper to CompareFieldValues, so field types,
// text options, partial keys and locales are tried without any table. Next come the length-counted
// buffers and the arena that hands out record images, where ownership and the order of frees
// matter. The rest drive a TjexMemTable and then look into its Store(); there the performance mode
// is set before Open, and rows are added after it.
template <typename T>
std::vector<std::byte> raw(T value) {
  std::vector<std::byte> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// The vector starts zeroed and is one byte longer than the string, so the ending zero is there
// without being written: "ab" gives three bytes, an empty string gives a single zero byte.
std::vector<std::byte> text(std::string_view s) {
  std::vector<std::byte> bytes(s.size() + 1);
  std::memcpy(bytes.data(), s.data(), s.size());
  return bytes;
}

// Brings a comparison result down to -1, 0 or 1, so the tests depend on its sign and not on its
// size.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Runs the comparison under locale 1024, the number a new store also reports as its LocaleID. The
// flag starts as true on each call, so a false seen through full was set by that very call.
// Callers that don't care about it leave full null.
int compare(const std::vector<std::byte>& key, const std::vector<std::byte>& value, TFieldType type,
            int options = 0, bool* full = nullptr) {
  bool fullCompare = true;
  const int r = CompareFieldValues(key, value, type, options, 1024, fullCompare);
  if (full) *full = fullCompare;
  return sign(r);
}

TEST(CompareFieldValuesTest, NumbersDatesAndBooleansByType) {
  using enum TFieldType;
  struct Case {
    std::vector<std::byte> key, value;
    TFieldType type;
    int expected;
  };
  const Case cases[] = {
      {raw<int16_t>(-5), raw<int16_t>(3), ftSmallint, -1},
      {raw<uint16_t>(0xFFFF), raw<uint16_t>(1), ftWord, 1},  // unsigned: 65535 > 1
      {raw<int32_t>(7), raw<int32_t>(7), ftInteger, 0},
      {raw<int32_t>(-1), raw<int32_t>(0), ftAutoInc, -1},
      {raw<int64_t>(int64_t{1} << 40), raw<int64_t>(1), ftLargeint, 1},
      {raw<double>(1.5), raw<double>(2.5), ftFloat, -1},
      {raw<double>(3.0), raw<double>(3.0), ftCurrency, 0},
      {raw<double>(9e12), raw<double>(8e12), ftDateTime, 1},
      {raw<int32_t>(738000), raw<int32_t>(738001), ftDate, -1},
      {raw<int32_t>(1000), raw<int32_t>(999), ftTime, 1},
      {raw<uint16_t>(0), raw<uint16_t>(1), ftBoolean, -1},   // false before true
      {raw<uint16_t>(7), raw<uint16_t>(1), ftBoolean, 0},    // any non-zero is true
      {raw<int32_t>(1), raw<int32_t>(2), ftBlob, 0},         // no order for other types
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare(c.key, c.value, c.type), c.expected) << static_cast<int>(c.type);
    // Descending order must turn the sign round and nothing else; pairs that compare as 0 stay 0,
    // since -0 is 0.
    EXPECT_EQ(compare(c.key, c.value, c.type, mtcoDescending), -c.expected) << static_cast<int>(c.type);
  }
}

TEST(CompareFieldValuesTest, BcdComparesAsCurrencyAndUnreadableBcdEqualsAnything) {
  // Currency values are integers counted in ten-thousandths, so 12500 / 10000 = 1.25 and -30000 /
  // 10000 = -3.
  const classlib::TBcd small = classlib::CurrToBCD(12500);   // 1.25
  const classlib::TBcd large = classlib::CurrToBCD(-30000);  // -3
  EXPECT_EQ(compare(raw(small), raw(large), TFieldType::ftBCD), 1);
  classlib::TBcd broken = small;
  // Each half of a BCD byte holds one decimal digit. 0xFF puts 15 in both halves, above the
  // highest digit 9, so the value can't be converted and the comparison falls back to 0.
  broken.Fraction[0] = 0xFF;  // not a digit
  EXPECT_EQ(compare(raw(broken), raw(large), TFieldType::ftBCD), 0);
  int64_t back = 0;
  ASSERT_TRUE(classlib::BCDToCurr(large, back));
  EXPECT_EQ(back, -30000);
}

TEST(CompareFieldValuesTest, TextOptions) {
  const std::string nec = "\xED\x40", ibm = "\xFA\x5C";  // two codes of one character
  const std::string a = "\x83\x41", di = "\x83\x61";     // katakana a and di: trail bytes 'A' and 'a'
  struct Case {
    std::string key, value;
    int options;
    int expected;
  };
  // The katakana rows guard against folding case byte by byte: 0x83 0x61 would become 0x83 0x41
  // and the two characters would wrongly match. Read as double-byte characters they stay apart,
  // and 0x41 < 0x61 gives -1. For the nec and ibm pair the expected -1 agrees with the order of
  // their lead bytes, 0xED < 0xFA.
  const Case cases[] = {
      {"a", "A", 0, -1},  // the locale puts small letters first
      {"A", "b", 0, -1},
      {"B", "b", 0, 1},
      {"a", "A", mtcoIgnoreLocale, 1},  // character codes: capitals first
      {"B", "a", mtcoIgnoreLocale, -1},
      {"abc", "ABC", mtcoCaseInsensitive, 0},
      {"abc", "ABC", mtcoCaseInsensitive | mtcoIgnoreLocale, 0},
      {a, di, mtcoCaseInsensitive | mtcoIgnoreLocale, -1},  // trail bytes are not letters
      {a, di, mtcoCaseInsensitive, -1},
      {nec, ibm, 0, -1},                        // same character, different codes: never equal
      {"abc", "abc", 0, 0},
      {"", "a", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare(text(c.key), text(c.value), TFieldType::ftString, c.options), c.expected)
        << c.key << " / " << c.value << " options " << c.options;
  }
}

TEST(CompareFieldValuesTest, PartialKeyCutsTheValueAndStopsTheComparison) {
  bool full = true;
  // The value is cut to the key's two characters, so "ab" meets "ab" and the result is 0. The flag
  // turns false to tell this match from one on the whole value.
  EXPECT_EQ(compare(text("ab"), text("abc"), TFieldType::ftString, mtcoPartialKey, &full), 0);
  EXPECT_FALSE(full);
  EXPECT_EQ(compare(text("abc"), text("ab"), TFieldType::ftString, mtcoPartialKey, &full), 1);
  EXPECT_TRUE(full);  // the value was not shortened
  // A cut value can still differ: "abc" becomes "ab", and "ac" is greater because c follows b.
  EXPECT_EQ(compare(text("ac"), text("abc"), TFieldType::ftString, mtcoPartialKey, &full), 1);
}

TEST(CompareFieldValuesTest, UnknownLocaleRaises) {
  bool full;
  try {
    CompareFieldValues(text("a"), text("b"), TFieldType::ftString, 0, 1033, full);
    // Reached only when nothing was thrown; it records the failure and leaves the test at once.
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.message(), "Invalid locale. 1033");
  }
  // 0x411 is 1041, a locale the comparison accepts besides 1024. Only the absence of an exception
  // matters here, not the result.
  EXPECT_NO_THROW(CompareFieldValues(text("a"), text("b"), TFieldType::ftString, 0, 0x411, full));
}

TEST(VarLengthBufferTest, CountIsLittleEndianAndCopiesAreDeep) {
  VarLengthBuffer buffer = VarLengthFromBytes("hello", 5);
  // The count sits in the first four bytes, lowest byte first, so a length of 5 reads as 5, 0, 0,
  // 0.
  const auto* p = reinterpret_cast<const unsigned char*>(buffer);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1] | p[2] | p[3], 0);
  VarLengthBuffer copy = VarLengthCopy(buffer);
  // Must be a fatal check: if both names held one buffer, the two frees below would release it
  // twice.
  ASSERT_NE(copy, buffer);
  EXPECT_EQ(VarLengthSize(copy), 5u);
  EXPECT_EQ(std::memcmp(VarLengthBytes(copy), "hello", 5), 0);
  VarLengthFree(buffer);
  VarLengthFree(copy);
  VarLengthFree(nullptr);
  EXPECT_EQ(VarLengthCopy(nullptr), nullptr);
}

// Images of several sizes, some freed only after their arena has ended (a
// buffer may outlive its store); the blocks of an ended arena serve the next.
TEST(RecordArenaTest, ImagesOutliveTheirArenaAndBlocksServeTheNext) {
  std::vector<void*> late, blockImages;
  {
    // The inner scope ends this arena while the images in late are still in use.
    RecordArena arena;
    std::vector<void*> early;
    void* lastFreed600 = nullptr;
    for (int i = 0; i < 5000; ++i) {
      // Of every 100 rounds one takes 100000 bytes, the 50 even ones take 600 and the other 49
      // take 40, so large and small images are mixed in one arena.
      const std::size_t size = i % 100 == 1 ? 100000 : (i % 2 == 0 ? 600 : 40);  // 100000 from the heap
      void* p = arena.Allocate(size);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
      std::memset(p, i & 0xFF, size);
      if (size < 100000) blockImages.push_back(p);
      // Multiples of 10 are even, so each of the 500 images held back has 600 bytes.
      if (i % 10 == 0) {
        late.push_back(p);
      } else {
        early.push_back(p);
        if (size == 600) lastFreed600 = p;
      }
    }
    for (void* p : early) RecordArena::Free(p);
    // The images in early were freed in the order they were allocated, so the last one of 600
    // bytes to go was that of round 4998. The next request of that size must get this same address
    // back.
    void* again = arena.Allocate(600);
#if !defined(__SANITIZE_ADDRESS__)  // there every image comes from the heap
    EXPECT_EQ(again, lastFreed600) << "a freed image is given out again";
#else
    (void)lastFreed600;
#endif
    RecordArena::Free(again);
  }
  // Free is static and takes only the pointer, so it works without the arena that gave the image
  // out. These frees come before the next arena is created, which leaves no image of the first one
  // in use.
  for (void* p : late) RecordArena::Free(p);
  RecordArena next;
  auto* reused = static_cast<char*>(next.Allocate(600));
#if !defined(__SANITIZE_ADDRESS__)
  // The old pointers serve only as addresses here, since their images are already freed. A new
  // image less than 1 << 20 = 1048576 bytes from one of them counts as lying in an earlier block.
  const bool inAnEndedBlock = std::any_of(blockImages.begin(), blockImages.end(), [&](void* p) {
    return std::abs(static_cast<char*>(p) - reused) < (1 << 20);
  });
  EXPECT_TRUE(inAnEndedBlock) << "the next arena starts on the blocks the ended one gave back";
#endif
  RecordArena::Free(reused);
}

class StoreTableTest : public ::testing::Test {
 protected:
  // The performance mode decides which strings are stored inline, so it is set before Open lays
  // out the record.
  void Open(TjexPerformance performance = TjexPerformance::mtpfFast) {
    table.FieldDefs().Add("ID", TFieldType::ftString, 8);
    table.FieldDefs().Add("LONGTEXT", TFieldType::ftString, 40);
    table.FieldDefs().Add("MEMO", TFieldType::ftMemo);
    table.FieldDefs().Add("N", TFieldType::ftInteger);
    table.Store().SetPerformance(performance);
    table.Open();
  }
  // An empty longText or memo is not assigned at all, so that field stays NULL instead of holding
  // an empty text.
  void Add(const std::string& id, const std::string& longText = "", const std::string& memo = "") {
    table.Append();
    table.FieldByName("ID")->SetAsString(id);
    if (!longText.empty()) table.FieldByName("LONGTEXT")->SetAsString(longText);
    if (!memo.empty()) table.FieldByName("MEMO")->SetAsString(memo);
    table.Post();
  }
  TjexMemTable table;
};

TEST_F(StoreTableTest, LongStringsAreInlineWhenFastAndOutOfLineOtherwise) {
  for (TjexPerformance performance :
       {TjexPerformance::mtpfFast, TjexPerformance::mtpfBalanced, TjexPerformance::mtpfSmall}) {
    TjexMemTable fresh;
    // Sizes 12 and 13 lie on either side of the limit: 12 stays inline in all three modes, 13
    // moves out of line in the two modes other than mtpfFast. The memo is out of line in each
    // mode.
    fresh.FieldDefs().Add("SHORT", TFieldType::ftString, 12);
    fresh.FieldDefs().Add("LONG", TFieldType::ftString, 13);
    fresh.FieldDefs().Add("MEMO", TFieldType::ftMemo);
    fresh.Store().SetPerformance(performance);
    fresh.Open();
    const bool fast = performance == TjexPerformance::mtpfFast;
    EXPECT_FALSE(fresh.Store().IsVarLength(fresh.FieldByName("SHORT")));
    EXPECT_EQ(fresh.Store().IsVarLength(fresh.FieldByName("LONG")), !fast);
    EXPECT_TRUE(fresh.Store().IsVarLength(fresh.FieldByName("MEMO")));
    EXPECT_EQ((fresh.Store().FieldFlags(fresh.FieldByName("LONG")->FieldNo()) & ffCompressed) != 0,
              performance == TjexPerformance::mtpfSmall);
  }
}

TEST_F(StoreTableTest, VarLengthValuesSurviveEditCancelAndPost) {
  for (TjexPerformance performance : {TjexPerformance::mtpfBalanced, TjexPerformance::mtpfSmall}) {
    TjexMemTable fresh;
    fresh.FieldDefs().Add("LONG", TFieldType::ftString, 30);
    fresh.FieldDefs().Add("MEMO", TFieldType::ftMemo);
    fresh.Store().SetPerformance(performance);
    fresh.Open();
    fresh.Append();
    fresh.FieldByName("LONG")->SetAsString("a long text of many characters");
    fresh.FieldByName("MEMO")->SetAsString(std::string(1000, 'm'));
    fresh.Post();
    // A text is kept by its length (and its ending zero), not by the field's size.
    std::span<const std::byte> kept;
    // The text has 30 characters, so 31 bytes are expected. The same size holds for mtpfSmall,
    // where long strings carry ffCompressed, so FieldValue has to hand out the unpacked text.
    ASSERT_TRUE(fresh.Store().FieldValue(fresh.Store().RecordAt(0), fresh.FieldByName("LONG"), kept));
    EXPECT_EQ(kept.size(), std::string("a long text of many characters").size() + 1);
    // Edits must work on values of their own: if the new text overwrote the stored record's
    // buffer, Cancel could not bring the old one back.
    fresh.Edit();
    fresh.FieldByName("LONG")->SetAsString("changed, then cancelled");
    fresh.Cancel();
    EXPECT_EQ(fresh.FieldByName("LONG")->AsString(), "a long text of many characters");
    fresh.Edit();
    fresh.FieldByName("LONG")->Clear();
    fresh.FieldByName("MEMO")->SetAsString("short");
    fresh.Post();
    EXPECT_TRUE(fresh.FieldByName("LONG")->IsNull());
    EXPECT_EQ(fresh.FieldByName("MEMO")->AsString(), "short");
    // Close is called with the edit still open, so it has to deal with a long value that was
    // neither posted nor cancelled.
    fresh.Edit();
    fresh.FieldByName("LONG")->SetAsString("left in the buffer when the table closes");
    fresh.Close();  // nothing may leak or be freed twice
  }
}

TEST_F(StoreTableTest, FreedSlotIsReusedUnderANewSerial) {
  Open();
  Add("a");
  Add("b");
  Add("c");
  table.First();
  table.Next();  // b, slot 1, serial 1
  const auto bookmark = table.GetBookmark();
  table.Delete();
  // Rows a, b and c took slots 0 to 2 and serials 0 to 2. Deleting b frees slot 1, which d then
  // takes with serial 3. The new serial is what keeps the bookmark on b from pointing at d.
  Add("d");
  RecordImage reused = table.Store().RecordAt(1);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->Serial, 3);
  EXPECT_EQ(table.Store().RecordCount(), 3);
  EXPECT_FALSE(table.BookmarkValid(bookmark));
}

TEST_F(StoreTableTest, ExhaustedSerialsRaiseBeforeAnythingIsStored) {
  Open();
  Add("a");
  // Moves the counter straight to its limit, so the next new record finds no serial left.
  table.Store().SetNextSerial(TjexCommon::kSerialLimit);
  table.Append();
  table.FieldByName("ID")->SetAsString("b");
  try {
    table.Post();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.message(), kBookmarkCounterOut);
  }
  // The failed Post must leave the insert open and both the store and the row order at one record;
  // otherwise Cancel could not return the table to row a alone.
  EXPECT_EQ(table.State(), TDataSetState::dsInsert);
  EXPECT_EQ(table.Store().RecordCount(), 1);
  EXPECT_EQ(table.Indexes().RowOrderIndex().Count(), 1);
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("ID")->AsString(), "a");
}

TEST_F(StoreTableTest, NullSortsFirstAndIgnoreNullKeyMatchesAnything) {
  Open();
  Add("a");
  table.Append();
  table.Post();  // ID NULL
  TjexFieldList plain, ignoreNull;
  table.MakeFieldList(plain, "ID");
  table.MakeFieldList(ignoreNull, "ID:N");
  RecordImage withValue = table.Store().RecordAt(0);
  RecordImage withNull = table.Store().RecordAt(1);
  // Both argument orders are checked, because sorting and searching need the sign to turn round
  // when the records are swapped.
  EXPECT_LT(table.Store().CompareRecordFields(plain, 0, withNull, withValue, false, false), 0);
  EXPECT_GT(table.Store().CompareRecordFields(plain, 0, withValue, withNull, false, false), 0);
  EXPECT_EQ(table.Store().CompareRecordFields(ignoreNull, 0, withNull, withValue, false, false), 0);
  // With the fifth argument true, the plain list also treats the NULL as a match, as ":N" does for
  // a single field.
  EXPECT_EQ(table.Store().CompareRecordFields(plain, 0, withNull, withValue, true, false), 0);
}

TEST_F(StoreTableTest, LocaleIdPacksItsParts) {
  TjexCommon& store = table.Store();
  EXPECT_EQ(store.LocaleID(), 1024);
  // The low 10 bits are the language, the next 6 the sublanguage and the 4 above them the sort
  // order: 0x0411 & 0x3FF = 0x11, 0x0411 >> 10 = 1, and 0x00050411 >> 16 = 5.
  store.SetLocaleID(0x00050411);
  EXPECT_EQ(store.LanguageID(), 0x11);
  EXPECT_EQ(store.SubLanguageID(), 1);
  EXPECT_EQ(store.SortID(), 5);
  store.SetSortID(0);
  EXPECT_EQ(store.LocaleID(), 0x0411);
}

TEST(StoreLayoutTest, RefusedDefinitions) {
  {
    TjexMemTable table;
    try {
      table.Open();
      FAIL();
    } catch (const EMemTableError& e) {
      EXPECT_EQ(e.message(), kNoFields);
    }
    EXPECT_FALSE(table.Active());
  }
  {
    TjexMemTable table;
    table.FieldDefs().Add("ID", TFieldType::ftInteger);
    table.FieldDefs().Add("W", TFieldType::ftWideString, 10);
    try {
      table.Open();
      FAIL();
    } catch (const EMemTableError& e) {
      EXPECT_EQ(e.message(), "Fielddef W (W) Datatype 24 not supported.)");
    }
    EXPECT_FALSE(table.Active());
    // The integer field before the refused one is valid, yet no field may remain once Open has
    // failed.
    EXPECT_EQ(table.FieldCount(), 0);
  }
}

TEST(StoreLayoutTest, ManyFieldsAreLaidOut) {
  TjexMemTable table;
  // 300 fields go past 255, so a field number or count kept in one byte would wrap round.
  for (int i = 0; i < 300; ++i) table.FieldDefs().Add("F" + std::to_string(i), TFieldType::ftInteger);
  table.Open();
  table.Append();
  // The last field is written before the first, and F150 is left alone, so a wrong offset or a
  // NULL mark shared between fields would show up below.
  table.FieldByName("F299")->SetAsInteger(299);
  table.FieldByName("F0")->SetAsInteger(1);
  table.Post();
  EXPECT_EQ(table.FieldByName("F299")->AsInteger(), 299);
  EXPECT_EQ(table.FieldByName("F0")->AsInteger(), 1);
  EXPECT_TRUE(table.FieldByName("F150")->IsNull());
}

}  // namespace
}  // namespace parvane::memtable
